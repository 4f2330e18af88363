// The contacts panel as the main window wires it to the call pages and the call history:
// the find buttons pick a contact's number for their box, the contact menu dials, and a
// number from the dial box or a history row opens the phone book to keep it.
#include "app/main_window.h"
#include "contacts/call_history_panel.h"
#include "contacts/contacts_panel.h"
#include "telephony/call_panel.h"

namespace talvoro {

void TMain::ConnectContacts() {
    connect(PanelCall, &CallPanel::addressFindClicked, this, &TMain::RzBmpButtonAddressFind2Click);
    connect(PanelCall, &CallPanel::saveNumberRequested, this, &TMain::SaveAsContact);
}

void TMain::SaveAsContact(const QString& number) {
    contactsPanel()->AddContactWithNumber(number);
}

ContactsPanel* TMain::contactsPanel() {
    if (FlatPanelAddress) return FlatPanelAddress;
    FlatPanelAddress = new ContactsPanel(this);
    AddContentPanel(FlatPanelAddress);
    FlatPanelAddress->refreshLanguage();
    FlatPanelAddress->SetDatabase(database());
    if (database()) FlatPanelAddress->refreshtree();
    connect(FlatPanelAddress, &ContactsPanel::numberSelected, this, &TMain::N9Click);
    connect(FlatPanelAddress, &ContactsPanel::callRequested, this, &TMain::N1Click);
    return FlatPanelAddress;
}

void TMain::RzBmpButtonAddressFind2Click(const QString& buttonName) {
    selectPhone = buttonName;
    RzToolButtonCallClick(kAddress);
}

// The page of the find button pressed last gets the number; before any find button was
// pressed nothing happens. The number is only written, never dialled or sent.
void TMain::N9Click(const QString& number) {
    if (selectPhone == "RzBmpButtonAddressFind" || selectPhone == "RzBmpButtonAddressFind2")
        RzToolButtonCallClick(kCall);
    else if (selectPhone == "RzBmpButtonAddressFind3")
        RzToolButtonCallClick(kSms);
    else
        return;
    PanelCall->FillFoundNumber(selectPhone, number);
}

void TMain::N1Click(const QString& number) {
    RzToolButtonCallClick(kCall);
    PanelCall->DialNumber(number);
}

}  // namespace talvoro
