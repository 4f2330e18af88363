/*
 * Tests of the login window and the account window against the local platform from SignInFixture,
 * with every message box recorded by boxes_ instead of shown. Each test builds its windows and
 * drives them through their widgets, key events or click handlers. It then reads back the outcome
 * from ClientState, the settings the window wrote, and the recorded messages. Most sign-ins go
 * through SignInAs, and a window's result() of 1 is what these tests take as a successful sign-in.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "account/binding_window.h"
#include "account/login_window.h"
#include "protocol/client_state.h"
#include "protocol/result_text.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "support/modal_watcher.h"
#include "support/signin_fixture.h"
#include "support/text_fit.h"

namespace talvoro {
namespace {

using test::kDemoAccount;
using test::kDemoPassword;
using test::kUnboundAccount;
using test::ModalWatcher;

using List = std::vector<std::string>;

class LoginWindowTest : public test::SignInFixture {
  protected:
    // Signs in through the window as a user would: type, press the sign-in button.
    int SignInAs(TLogin_Form& login, const QString& name, const QString& password) {
        // Fills both fields and calls the button's handler directly, so the attempt runs before
        // SignInAs returns; result() is then read at once, 1 meaning signed in.
        login.username->setEditText(name);
        login.password->setText(password);
        login.RzButton1Click();
        return login.result();
    }
    // Seeds the remembered names under consecutive list settings from index 0, e.g. five names
    // land at userList0 to userList4, the list the window loads when it is constructed.
    void StoreNames(const List& names) {
        for (size_t i = 0; i < names.size(); ++i)
            WriteSetting(ListSettingName("userList", static_cast<int>(i)), names[i]);
    }
    // Recorded messages accumulate over a whole test, so tests compare counts to tell one refusal
    // from two.
    MessageBoxRecorder boxes_;
};

TEST_F(LoginWindowTest, SignsInAndFillsTheClientState) {
    TLogin_Form login;
    bool registered = false;
    // Connected before the attempt, so a registration request emitted during sign-in is caught.
    QObject::connect(&login, &TLogin_Form::sipRegisterRequested, [&] { registered = true; });
    EXPECT_EQ(SignInAs(login, kDemoAccount, kDemoPassword), 1);
    EXPECT_TRUE(registered);
    EXPECT_TRUE(ClientState.signedIn);
    EXPECT_EQ(ClientState.account, kDemoAccount);
    // The bound number is the demo account's, as answered by the platform, not anything the test
    // set.
    EXPECT_EQ(ClientState.boundMobile, "13800138000");
    EXPECT_FALSE(ClientState.sipServer.empty());
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(LoginWindowTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    TLogin_Form login;
    // Both refusals happen on one window; the two recorded messages must come in this order, name
    // first.
    EXPECT_NE(SignInAs(login, "", kDemoPassword), 1);
    EXPECT_NE(SignInAs(login, kDemoAccount, ""), 1);
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[0].text, LangText("Login", "msgusername"));
    EXPECT_EQ(boxes_.shown()[1].text, LangText("Login", "msgpassword"));
    EXPECT_EQ(ReadSetting("SavePassWord"), "");  // nothing written either
}

TEST_F(LoginWindowTest, EnterInThePasswordBoxSignsInOnce) {
    TLogin_Form login;
    login.show();
    login.password->setText("secret");
    // Return in the password box must produce exactly one message: a second would mean Enter
    // started the attempt twice.
    QTest::keyClick(login.password, Qt::Key_Return);
    ASSERT_EQ(boxes_.shown().size(), 1u);  // the empty name, reported once
    EXPECT_EQ(boxes_.LastText(), LangText("Login", "msgusername"));
}

TEST_F(LoginWindowTest, OpensCentredOnTheDesktopNotOnTheHiddenMainWindow) {
    // Parenting the login window to this widget checks that it centres on the screen, not on its
    // parent; 2 pixels allow for rounding.
    QWidget main;  // as the main window before sign-in: hidden in the top-left corner
    main.setGeometry(0, 0, 250, 520);
    TLogin_Form login(&main);
    login.show();
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((login.geometry().center() - middle).manhattanLength(), 2);
}

TEST_F(LoginWindowTest, EnglishWindowsShowWholeEnglishTexts) {
    WriteSetting("language", "English");
    TLogin_Form login;
    ClientState.loginName = kUnboundAccount;
    // Both account windows are built before the check and relabelled after English was chosen, so
    // all three windows are checked in English.
    TF_Acc binding(1), changing(0);
    for (TF_Acc* window : {&binding, &changing})
        window->refreshLanguage();
    for (const QWidget* window :
         std::initializer_list<const QWidget*>{&login, &binding, &changing}) {
        EXPECT_EQ(test::ClippedTexts(window).toStdString(), "");
        EXPECT_EQ(test::ChineseTexts(window).toStdString(), "");
    }
}

TEST_F(LoginWindowTest, FailedSignInStillWritesItsSettings) {
    TLogin_Form login;
    login.RzCheckBox2->click();
    // The leading space tests trimming: the settings keep the name as typed, while the remembered
    // list and the box hold it trimmed. Clicking RzCheckBox2 also ticks RzCheckBox1, so both flags
    // end up "1" even though the sign-in fails with message 221.
    EXPECT_NE(SignInAs(login, " 13800138000", "wrong"), 1);
    EXPECT_FALSE(ClientState.signedIn);
    EXPECT_EQ(ClientState.account, "");
    EXPECT_EQ(boxes_.LastText().toStdString(), ResultText(221));
    EXPECT_EQ(ReadSetting("AutoConnect"), "1");
    EXPECT_EQ(ReadSetting("SavePassWord"), "1");
    EXPECT_EQ(ReadSetting("sipUserName"), " 13800138000");
    EXPECT_EQ(ReadSetting("sipPassWord"), "wrong");
    EXPECT_EQ(ReadSetting("userList0"), "13800138000");
    EXPECT_EQ(login.username->currentText(), "13800138000");
}

TEST_F(LoginWindowTest, UntickingSavePasswordForgetsTheStoredPassword) {
    {
        // Scoped so this window is destroyed before the next one loads the settings it wrote.
        TLogin_Form login;
        login.RzCheckBox1->setChecked(true);
        ASSERT_EQ(SignInAs(login, kDemoAccount, kDemoPassword), 1);
        ASSERT_EQ(ReadSetting("sipPassWord"), kDemoPassword);
    }
    TLogin_Form again;
    EXPECT_EQ(again.password->text(), kDemoPassword);
    // Unticks save-password; the next successful sign-in must write the flag off and the stored
    // password empty.
    again.RzCheckBox1->click();
    ASSERT_EQ(SignInAs(again, kDemoAccount, kDemoPassword), 1);
    EXPECT_EQ(ReadSetting("SavePassWord"), "0");
    EXPECT_EQ(ReadSetting("sipPassWord"), "");

    TLogin_Form later;
    EXPECT_TRUE(later.password->text().isEmpty());
    EXPECT_FALSE(later.RzCheckBox1->isChecked());
}

TEST_F(LoginWindowTest, RemembersNamesTrimmedAndDropsTheOldest) {
    StoreNames({"a1", "a2", "a3", "a4", "a5"});
    TLogin_Form login;
    login.show();
    ASSERT_EQ(login.username->count(), 5);
    // "  a3 " matches the stored a3 after trimming, so the five names keep their order.
    SignInAs(login, "  a3 ", "x");  // known after trimming: nothing moves
    EXPECT_EQ(ReadSettingList("userList", 4), (List{"a1", "a2", "a3", "a4", "a5"}));
    // A new name is appended last and the oldest, a1, drops out, keeping five.
    SignInAs(login, kDemoAccount, "x");
    EXPECT_EQ(ReadSettingList("userList", 4), (List{"a2", "a3", "a4", "a5", kDemoAccount}));
    EXPECT_EQ(login.username->count(), 5);
    EXPECT_EQ(login.username->itemText(4), kDemoAccount);
}

TEST_F(LoginWindowTest, DeleteKeyForgetsTheHighlightedNameForGood) {
    StoreNames({"a1", "a2", "a3", "a4", "a5"});
    {
        TLogin_Form login;
        login.show();
        login.username->showPopup();
        QAbstractItemView* view = login.username->view();
        // Index 4 is a5; Delete goes to the open list's view, not to the edit field.
        view->setCurrentIndex(view->model()->index(4, 0));
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(view, &del);
        EXPECT_EQ(login.username->count(), 4);
    }
    // After the window is gone the fifth slot is empty, so the four names left occupy slots 0 to
    // 3.
    EXPECT_EQ(ReadSetting("userList4"), "");
    TLogin_Form again;
    again.show();
    EXPECT_EQ(again.username->count(), 4);
    EXPECT_EQ(again.username->findText("a5"), -1);
}

// A name picked from the remembered ones, in the open list or with an arrow key, is
// another user: the saved password of the last one must not go with it.
TEST_F(LoginWindowTest, PickingAnotherRememberedNameEmptiesThePassword) {
    // The saved password belongs to the demo account at index 1; both cases move to a1 at index 0.
    StoreNames({"a1", kDemoAccount});
    WriteSetting("SavePassWord", "1");
    WriteSetting("sipUserName", kDemoAccount);
    WriteSetting("sipPassWord", kDemoPassword);
    struct Case {
        const char* name;
        std::function<void(TLogin_Form&)> pick;
    } cases[] = {{"from the open list",
                  [](TLogin_Form& login) {
                      login.username->showPopup();
                      QAbstractItemView* view = login.username->view();
                      view->setCurrentIndex(view->model()->index(0, 0));
                      QTest::keyClick(view, Qt::Key_Return);
                  }},
                 {"with the arrow key",
                  [](TLogin_Form& login) { QTest::keyClick(login.username, Qt::Key_Up); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLogin_Form login;
        login.show();
        // Starts on the demo account with its password filled, so emptying can only come from the
        // pick.
        login.username->setCurrentIndex(1);
        login.password->setText(kDemoPassword);
        c.pick(login);
        EXPECT_EQ(login.username->currentText(), "a1");
        EXPECT_TRUE(login.password->text().isEmpty());
        EXPECT_TRUE(ClientState.password.empty());
    }
}

// With automatic sign-in the window signs in by itself when it is shown; not when it is
// reopened for an account switch, and not again when it comes back from minimised after a
// refused attempt.
TEST_F(LoginWindowTest, SignsInByItselfOnceWhenShownUnlessSwitchingAccount) {
    // Three runs share these settings: a normal automatic sign-in, an account switch, and a
    // refused attempt.
    WriteSetting("AutoConnect", "1");
    WriteSetting("SavePassWord", "1");
    WriteSetting("sipUserName", kDemoAccount);
    WriteSetting("sipPassWord", kDemoPassword);
    {
        TLogin_Form login;
        login.show();
        EXPECT_TRUE(test::WaitFor([&] { return login.result() == 1; }));
        EXPECT_TRUE(ClientState.signedIn);
    }
    {
        // ClientState outlives each window, so the flag is reset before the next run.
        ClientState.switchingAccount = true;
        TLogin_Form login;
        login.show();
        // Lets anything queued by show() run before the result is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(login.result(), 0);
        EXPECT_FALSE(ClientState.signedIn);
        ClientState.switchingAccount = false;
    }
    // With the wrong password the automatic attempt fails with one message; minimising and
    // restoring must not start a second attempt.
    WriteSetting("sipPassWord", "wrong");
    TLogin_Form login;
    login.show();
    ASSERT_TRUE(test::WaitFor([&] { return boxes_.shown().size() == 1; }));
    login.setWindowState(Qt::WindowMinimized);
    login.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(login.result(), 0);
}

// A stored language name the window does not offer, such as the older spelling of
// Traditional Chinese, still gives the texts of a language that is there.
TEST_F(LoginWindowTest, AnOldOrUnknownStoredLanguageStillGivesTexts) {
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {{"繁体中文", "繁體中文"}, {"Deutsch", "简体中文"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSetting("language", c.stored);
        TLogin_Form login;
        EXPECT_EQ(ClientState.language, c.shown);
        EXPECT_EQ(login.FlatComboBox2->currentText(), c.shown);
        EXPECT_FALSE(login.RzButton1->text().isEmpty());
        EXPECT_EQ(login.RzButton1->text(), LangText("Login", "okbutton"));
    }
}

TEST_F(LoginWindowTest, AnotherUserEmptiesTheCallbackListsEvenWhenTheSignInFails) {
    WriteSetting("sipUserName", kDemoAccount);
    for (const char* list : {"RmobileList", "RemobileList"})
        for (int n = 0; n <= 4; ++n)
            WriteSetting(ListSettingName(list, n), "1390000000" + std::to_string(n));
    TLogin_Form same;
    // The same user signing in, even refused, leaves the lists as they were.
    SignInAs(same, kDemoAccount, "wrong");
    EXPECT_EQ(ReadSetting("RmobileList0"), "13900000000");

    TLogin_Form other;
    // Another user's attempt empties all five entries of both lists although it fails too.
    SignInAs(other, test::kOtherAccount, "wrong");
    EXPECT_EQ(ReadSettingList("RmobileList", 4), List(5, ""));
    EXPECT_EQ(ReadSettingList("RemobileList", 4), List(5, ""));
}

// An empty number is refused by the window itself, a taken one by the platform; either way
// nothing is bound, nothing is handed on and the window stays open for another number.
TEST_F(LoginWindowTest, TheAccountWindowBindsNothingOnAnEmptyOrRefusedNumber) {
    // The state of another account already bound to 13900000000, which must survive both refused
    // attempts.
    ClientState.account = test::kOtherAccount;
    ClientState.password = "654321";
    ClientState.boundMobile = "13900000000";
    WriteSetting("boundMobile", "13900000000");
    TF_Acc window(0);
    window.refreshLanguage();
    window.show();
    QSignalSpy bound(&window, &TF_Acc::mobileBound);
    const std::pair<const char*, QString> cases[] = {
        {"", LangText("myacc", "msg3")},
        {"13800138000", QString::fromStdString(ResultText(147))},  // the demo account's
    };
    for (const auto& [mobile, message] : cases) {
        window.FlatEdit1->setText(mobile);
        // Calls the bind button's handler directly; the message it leaves tells which check
        // refused the number.
        window.RzBmpButton25Click();
        EXPECT_EQ(boxes_.LastText(), message) << mobile;
    }
    EXPECT_EQ(bound.count(), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(ReadSetting("boundMobile"), "13900000000");
    EXPECT_EQ(ClientState.boundMobile, "13900000000");
}

TEST_F(LoginWindowTest, UnboundAccountOpensTheBindingWindowTitledFromCode223) {
    TLogin_Form login;
    QString title;
    // Runs when a modal window opens during the sign-in: it checks the binding window, enters a
    // number and submits it there.
    ModalWatcher watcher([&](QWidget* modal) {
        title = modal->windowTitle();
        auto* binding = qobject_cast<TF_Acc*>(modal);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->FlatEdit2->text(), test::kUnboundAccount);
        EXPECT_FALSE(binding->FlatEdit2->isEnabled());
        binding->FlatEdit1->setText("13700137000");
        binding->RzBmpButton25Click();
    });
    EXPECT_NE(SignInAs(login, test::kUnboundAccount, kDemoPassword), 1);
    EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TF_Acc"});
    // The title is message 223 without its first three characters.
    EXPECT_EQ(title.toStdString(), ResultText(223).substr(3));
    EXPECT_EQ(title, "请绑定您的手机号码");
    // The number bound inside the modal window is saved, so the retry below is no longer refused.
    EXPECT_EQ(ReadSetting("boundMobile"), "13700137000");
    // Bound now: the next attempt signs in.
    EXPECT_EQ(SignInAs(login, test::kUnboundAccount, kDemoPassword), 1);
}

TEST_F(LoginWindowTest, CheckBoxesFollowEachOther) {
    TLogin_Form login;
    // Ticking automatic sign-in ticks save-password; unticking save-password unticks automatic
    // sign-in.
    login.RzCheckBox2->click();
    EXPECT_TRUE(login.RzCheckBox1->isChecked());
    login.RzCheckBox1->click();
    EXPECT_FALSE(login.RzCheckBox2->isChecked());
    EXPECT_EQ(ReadSetting("AutoConnect"), "");  // written only by the next sign-in
}

TEST_F(LoginWindowTest, LanguageBoxRelabelsAtOnceAndIsRemembered) {
    TLogin_Form login;
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so the
    // test emits it itself; index 2 is English.
    login.FlatComboBox2->setCurrentIndex(2);
    emit login.FlatComboBox2->activated(2);
    EXPECT_EQ(ReadSetting("language"), "English");
    EXPECT_EQ(ClientState.language, "English");
    EXPECT_EQ(login.RzButton1->text(), LangText("Login", "okbutton"));
    EXPECT_EQ(login.RzButton1->text(), "Sign in");
}

}  // namespace
}  // namespace talvoro
