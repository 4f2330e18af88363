// The account items of the main window: the balance button of the banner and the system
// menu's "我的账号" and "修改密码".
#include "account/balance.h"
#include "account/binding_window.h"
#include "account/password_window.h"
#include "app/main_window.h"
#include "protocol/client_state.h"
#include "shell/message_box.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {

void TMain::CreateAccountItems() {
    connect(bannerButtons[0], &QToolButton::clicked, this, &TMain::RzToolButtonBalanceClick);
    connect(PopupMenuSystem->findChild<QAction*>("N16"), &QAction::triggered, this,
            &TMain::N16Click);
    connect(PopupMenuSystem->findChild<QAction*>("MenuItem4"), &QAction::triggered, this,
            &TMain::MenuItem4Click);
}

void TMain::RzToolButtonBalanceClick() {
    const QString text = QueryBalanceText();
    if (!text.isEmpty()) ShowMessage(text);
}

void TMain::N16Click() {
    TF_Acc account(0, this);
    connect(&account, &TF_Acc::mobileBound, this,
            [this](const QString& mobile) { PanelCall->FlatComboBox2->setEditText(mobile); });
    account.refreshLanguage();
    account.exec();
}

void TMain::MenuItem4Click() {
    TF_modifyPW change(this);
    connect(&change, &TF_modifyPW::passwordChanged, this, &TMain::ReRegisterSip);
    change.refreshLanguage();
    change.exec();
}

// The SIP account registers again with the password now in ClientState.
void TMain::ReRegisterSip() {
    engine_->sip_unregister(0);
    PanelCall->m_sipregok = false;
    ShowSipStatus();
    RegisterSip();
}

}  // namespace talvoro
