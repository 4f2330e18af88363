// The contacts panel as the main window wires it to the call pages.
#include "app/main_window.h"
#include "contacts/contacts_panel.h"
#include "telephony/call_panel.h"

namespace talvoro {

void TMain::ConnectContacts() {
    connect(FlatPanelAddress, &ContactsPanel::callRequested, this, &TMain::CallContact);
}

// The contact menu's call: the number goes into the dial box and is dialled at once.
void TMain::CallContact(const QString& number) {
    PanelCall->FlatComboBoxCalledID->setEditText(number);
    RzToolButtonCallClick(kCall);
    PanelCall->RzBmpButtonSipCallClick();
}

}  // namespace talvoro
