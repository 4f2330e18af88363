// What a screen reader hears of the client and what the keyboard alone can do, on the real
// windows offscreen: every control a user can reach has a name in each language, the
// toolbar's panels answer Ctrl+1 … Ctrl+8, the keypad and the dial box take keys, and the
// call states are announced.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/every_dialog.h"
#include "app/main_window.h"
#include "app/signed_in_main_window.h"
#include "protocol/client_state.h"
#include "shell/exit_form.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "support/fake_sip_engine.h"
#include "support/modal_watcher.h"
#include "support/signin_fixture.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using test::kDemoAccount;
using test::kDemoPassword;

// The controls under `root` that a user reaches with Tab or a click and that a screen
// reader would announce without a name, as "name (class)" items. A control that hands its
// focus to another (an editable box's text field) is heard as that one.
std::string Unnamed(QWidget* root) {
    QStringList unnamed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        if (face && face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << w->objectName() + " (" + w->metaObject()->className() + ")";
    }
    return unnamed.join(", ").toStdString();
}

class AccessibilityTest : public test::SignedInMainWindowTest {
  protected:
    void SetUp() override {
        SignedInMainWindowTest::SetUp();
        QApplication::setActiveWindow(main_.get());
    }
};

TEST_F(AccessibilityTest, EveryReachableControlHasANameInEachLanguage) {
    test::ExpectEveryWindowFine(*main_, Unnamed);
}

TEST_F(AccessibilityTest, EnterPressesTheDefaultButtonAndEscapeClosesEveryDialog) {
    for (auto& [name, make] : test::Dialogs(*main_)) {
        // The progress window asks first whether the upgrade is to be abandoned; its own
        // tests answer that.
        if (std::string_view(name) == "upgrade progress") continue;
        std::unique_ptr<QWidget> window = make();
        window->show();
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_TRUE(test::WaitFor([&] { return !window->isVisible(); }, 2000)) << name;
    }
    TExit_From exit;
    exit.refreshLanguage();
    exit.show();
    QTest::keyClick(&exit, Qt::Key_Return);
    EXPECT_EQ(exit.result(), kModalOk);
    exit.show();
    exit.RzBmpButton2->setFocus();
    QTest::keyClick(exit.RzBmpButton2, Qt::Key_Return);
    EXPECT_EQ(exit.result(), kModalCancel);
}

// Journal lines of the fake engine that start with `call`.
int Calls(const test::FakeSipEngine& fake, const std::string& call) {
    int count = 0;
    for (const std::string& line : fake.Journal())
        count += line.rfind(call, 0) == 0;
    return count;
}

TEST_F(AccessibilityTest, CtrlAndADigitShowsThatToolbarPanelWithFocusInIt) {
    const char* toolbar[] = {"RzToolButtonCall",  "RzToolButtonSMS",      "RzToolButtonAddress",
                             "RzToolButtonToll",  "RzToolButtonRecharge", "RzToolButtonService",
                             "RzToolButtonOrder", "RzToolButtonHelp"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(toolbar[i]);
        QTest::keyClick(main_.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
        auto* button = main_->findChild<QToolButton*>(toolbar[i]);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isChecked());
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus->isVisible());
        EXPECT_NE(focus->parentWidget(), main_.get()) << "the focus stayed outside the panel";
    }
    QTest::keyClick(main_.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), main_->callPanel()->FlatComboBoxCalledID);
}

TEST_F(AccessibilityTest, KeysTypedOnTheKeypadDialAndTheShortcutsAnswerAndHangUp) {
    CallPanel* panel = main_->callPanel();
    main_->RzToolButtonCallClick(30);
    panel->keys[5]->setFocus();
    QTest::keyClicks(panel->keys[5], "8888*#0001");
    EXPECT_EQ(panel->FlatComboBoxCalledID->currentText(), "88880001");
    QTest::keyClick(panel->keys[5], Qt::Key_Backspace);
    EXPECT_EQ(panel->FlatComboBoxCalledID->currentText(), "8888000");
    QTest::keyClick(panel->keys[5], Qt::Key_1);

    // Enter on the keypad or in the dial box places the call.
    QTest::keyClick(panel->keys[5], Qt::Key_Return);
    EXPECT_EQ(Calls(fake_, "sip_call("), 1);
    QTest::keyClick(main_.get(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Calls(fake_, "sip_terminate("), 1);
    fake_.Post(kSipCallEnded, 0, 0);
    ASSERT_TRUE(test::WaitFor([&] { return panel->m_sipcallid < 0; }));
    panel->FlatComboBoxCalledID->setFocus();
    QTest::keyClick(panel->FlatComboBoxCalledID, Qt::Key_Return);
    EXPECT_EQ(Calls(fake_, "sip_call("), 2);
    fake_.Post(kSipCallEnded, 0, 0);
    ASSERT_TRUE(test::WaitFor([&] { return panel->m_sipcallid < 0; }));

    // An incoming call is answered with Ctrl+Enter from any panel, shown in the tooltips.
    fake_.SetCaller("13800138000<sip:13800138000@127.0.0.1>");
    fake_.Post(kSipIncoming, 0, 7);
    ASSERT_TRUE(test::WaitFor([&] { return panel->m_sipcallin; }));
    main_->RzToolButtonCallClick(33);
    QApplication::setActiveWindow(main_.get());  // the call's balloon tip came up
    QTest::keyClick(main_.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Calls(fake_, "sip_answer(7)"), 1);
    EXPECT_TRUE(panel->RzBmpButtonSipCall->toolTip().contains("Ctrl+Return"));
    EXPECT_TRUE(panel->RzBmpButtonSipHang->toolTip().contains("Ctrl+Shift+Return"));
    EXPECT_FALSE(panel->RzBmpButtonSipCall->accessibleName().contains("Ctrl"));
}

// What the status line is named after each call event: the call state, which the name
// change announces; the talk time ticking on the line leaves the name alone. (The events
// themselves reach only a real accessibility bus; the test under X listens to them.)
TEST_F(AccessibilityTest, CallStatesNameTheStatusLineButTheTalkTimeDoesNot) {
    CallPanel* panel = main_->callPanel();
    fake_.SetCaller("13800138000<sip:13800138000@127.0.0.1>");
    fake_.SetCall(kSipStateConnected, 1, 65);
    struct Step {
        uint message;
        qintptr wParam;
    };
    const Step steps[] = {{kSipIncoming, 0},   {kSipAnswered, 0},     {kSipCallEnded, 0},
                          {kSipProceeding, 0}, {kSipCallFailed, 420}, {kSipRinging, 0}};
    QStringList names;
    for (const Step& step : steps) {
        fake_.Post(step.message, step.wParam, 7);
        QTest::qWait(50);
        if (step.message == kSipAnswered) {
            panel->TimerConnectedTimer();
            EXPECT_EQ(panel->RzLabelSipHint->text(), "    00:01:05");
        }
        names << panel->RzLabelSipHint->accessibleName();
    }
    EXPECT_EQ(names.join('|').toStdString(),
              "有电话呼入:13800138000|对方摘机|呼叫结束|呼叫处理中|对方不在线|对方振铃");
}

}  // namespace
}  // namespace talvoro
