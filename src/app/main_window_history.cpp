// The call history's hand-overs: a dialled row goes to the call panel, and the kind of the
// last call made reaches the history's dial action.
#include "app/main_window.h"
#include "contacts/call_history_panel.h"
#include "telephony/call_panel.h"

namespace talvoro {

void TMain::ConnectCallHistory() {
    connect(PanelCall, &CallPanel::callsTypeChanged, this, [this](int kind) {
        lastCallsType_ = kind;
        if (FlatPanelToll) FlatPanelToll->meCallsType = kind;
    });
}

CallHistoryPanel* TMain::historyPanel() {
    if (FlatPanelToll) return FlatPanelToll;
    FlatPanelToll = new CallHistoryPanel(this);
    AddContentPanel(FlatPanelToll);
    FlatPanelToll->SetDatabase(database());
    FlatPanelToll->meCallsType = lastCallsType_;
    connect(FlatPanelToll, &CallHistoryPanel::saveAsContactRequested, this, &TMain::SaveAsContact);
    connect(FlatPanelToll, &CallHistoryPanel::directDialRequested, this,
            [this](const QString& number) {
                RzToolButtonCallClick(kCall);
                PanelCall->DialNumber(number);
            });
    connect(FlatPanelToll, &CallHistoryPanel::conferenceDialRequested, this,
            [this](const QStringList& members) {
                RzToolButtonCallClick(kCall);
                PanelCall->DialConference(members);
            });
    return FlatPanelToll;
}

}  // namespace talvoro
