// The account items of the main window: balance, "我的账号", "修改密码" and the recharge
// panel as the toolbar shows it.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QToolButton>

#include "account/binding_window.h"
#include "account/password_window.h"
#include "account/recharge_panel.h"
#include "app/main_window.h"
#include "app/signed_in_main_window.h"
#include "protocol/client_state.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "support/modal_watcher.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using test::kDemoAccount;
using test::kDemoPassword;
using test::ModalWatcher;

// Uses the signed-in main window from SignedInMainWindowTest together with its fake engine and
// recorded message boxes.
class MainWindowAccountTest : public test::SignedInMainWindowTest {
  protected:
    // The action is looked up by object name, so item must name an action that exists under main_.
    void Trigger(const char* item) { main_->findChild<QAction*>(item)->trigger(); }
};

TEST_F(MainWindowAccountTest, TheBalanceButtonShowsTheBalance) {
    main_->findChild<QToolButton*>("RzToolButtonBalance")->click();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    // The box text is the localised caption, a colon, then the balance with two decimals.
    EXPECT_TRUE(boxes_.LastText().startsWith(LangText("myacc", "msg10") + ":50.00"));
}

TEST_F(MainWindowAccountTest, MyAccountOpensTheBindingWindowForAChange) {
    int bindtype = -1;
    QString shownAccount;
    // Runs on the modal binding window while it is open: it records what the window was opened
    // with, types a new mobile number and confirms.
    ModalWatcher watcher([&](QWidget* modal) {
        auto* window = qobject_cast<TF_Acc*>(modal);
        bindtype = window->bindtype;
        shownAccount = window->FlatEdit2->text();
        window->FlatEdit1->setText("13911112222");
        window->RzBmpButton25->click();
    });
    Trigger("N16");
    // The menu opens the window with bindtype 0 and the signed-in account filled in.
    EXPECT_EQ(bindtype, 0);
    EXPECT_EQ(shownAccount, kDemoAccount);
    EXPECT_EQ(boxes_.LastText(), LangText("myacc", "msg1"));
    // A confirmed change is stored both in the settings and in ClientState.
    EXPECT_EQ(ReadSetting("boundMobile"), "13911112222");
    EXPECT_EQ(ClientState.boundMobile, "13911112222");
}

TEST_F(MainWindowAccountTest, AChangedPasswordRegistersTheSipAccountAgain) {
    // The journal is reset so only the calls made by the password change are checked, and the new
    // registration is answered with success.
    fake_.Reset();
    fake_.React("sip_register", kSipRegistered);
    ModalWatcher watcher([](QWidget* modal) {
        auto* window = qobject_cast<TF_modifyPW*>(modal);
        window->RzEdit1->setText(kDemoPassword);
        window->RzEdit2->setText("abcdef");
        window->RzEdit3->setText("abcdef");
        window->RzBmpButton25->click();
    });
    Trigger("MenuItem4");
    EXPECT_EQ(ReadSetting("sipPassWord"), "abcdef");
    // The old SIP account is unregistered first, then registered again with the new password and
    // the configured server.
    EXPECT_EQ(fake_.Journal(), (std::vector<std::string>{"sip_unregister(0)",
                                                         "sip_register(80000001,abcdef," +
                                                             ClientState.sipServer + ",3600)"}));
    // The registered flag follows the engine's reply, so it is polled.
    EXPECT_TRUE(test::WaitFor([&] { return main_->callPanel()->m_sipregok; }));
}

TEST_F(MainWindowAccountTest, ARefusedChangeLeavesTheRegistrationAlone) {
    fake_.Reset();
    ModalWatcher watcher([](QWidget* modal) {
        auto* window = qobject_cast<TF_modifyPW*>(modal);
        window->RzEdit1->setText(kDemoPassword);
        window->RzEdit2->setText("abc");  // too short for the platform
        window->RzEdit3->setText("abc");
        window->RzBmpButton25->click();
        // The window stays open after the refusal, so it is rejected to end the modal loop.
        window->reject();
    });
    Trigger("MenuItem4");
    EXPECT_EQ(boxes_.LastText(), LangText("modify", "msg2"));
    EXPECT_EQ(ReadSetting("sipPassWord"), kDemoPassword);
    EXPECT_EQ(ClientState.password, kDemoPassword);
    // Nothing reached the engine, so the old registration stays in place.
    EXPECT_TRUE(fake_.Journal().empty());
    EXPECT_TRUE(main_->callPanel()->m_sipregok);
}

TEST_F(MainWindowAccountTest, TheToolbarLaysTheRechargePanelOutForTheLanguage) {
    main_->resize(1075, 520);
    main_->RzToolButtonCallClick(TMain::kRecharge);
    auto* panel = main_->findChild<RechargePanel*>("FlatPanelRecharge");
    ASSERT_NE(panel, nullptr);
    panel->RzPageControlRecharge->setCurrentIndex(RechargePanel::kBankPage);
    // A second click on the same tag returns the panel to the card page, even after the bank page
    // was chosen.
    main_->RzToolButtonCallClick(TMain::kRecharge);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->RzPageControlRecharge->currentIndex(), RechargePanel::kCardPage);
    EXPECT_TRUE(panel->RzRadioButton2->isVisible());
    // Changing ClientState.language alone is enough for the next click to hide the second radio
    // button and the bank tab.
    ClientState.language = "English";
    main_->RzToolButtonCallClick(TMain::kRecharge);
    EXPECT_FALSE(panel->RzRadioButton2->isVisible());
    EXPECT_FALSE(panel->RzPageControlRecharge->isTabVisible(RechargePanel::kBankPage));
}

}  // namespace
}  // namespace talvoro
