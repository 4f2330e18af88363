#include <gtest/gtest.h>

#include "account/balance.h"
#include "account/password_window.h"
#include "account_fixture.h"
#include "shell/language.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

constexpr int kChangePassword = 6;

class PasswordWindowTest : public test::AccountFixture {
  protected:
    void SetUp() override {
        AccountFixture::SetUp();
        SignInAsDemo();
        WriteSetting("sipPassWord", "kept");
    }
    // Fills the three boxes, confirms, and tells whether the change was reported.
    bool Change(const QString& old, const QString& fresh, const QString& repeated) {
        TF_modifyPW window;
        window.refreshLanguage();
        bool changed = false;
        QObject::connect(&window, &TF_modifyPW::passwordChanged, [&] { changed = true; });
        window.RzEdit1->setText(old);
        window.RzEdit2->setText(fresh);
        window.RzEdit3->setText(repeated);
        window.RzBitBtn1Click();
        EXPECT_EQ(changed, window.result() == QDialog::Accepted);
        return changed;
    }
};

TEST_F(PasswordWindowTest, RefusalsChangeNothing) {
    struct Case {
        const char* old;
        const char* fresh;
        const char* repeated;
        const char* expected;
    } cases[] = {
        {"", "abcdef", "abcdef", "msg4"},
        {"123456", "abcdef", "", "msg4"},
        {"12345", "abcdef", "abcdef", "msg5"},
        {"12345", "abcdef", "abcdeg", "msg5"},    // a wrong old password is told first
        {"123456", "abcdef", "abcdef ", "msg3"},  // a trailing blank is a difference
        {"123456", "abc", "abc", "msg2"},         // the platform wants 6 to 12 characters
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Change(c.old, c.fresh, c.repeated)) << c.expected;
        EXPECT_EQ(boxes_.LastText(), LangText("modify", c.expected));
    }
    EXPECT_EQ(ClientState.password, "123456");
    EXPECT_EQ(ReadSetting("sipPassWord"), "kept");
    EXPECT_EQ(Requests(kChangePassword).size(), 1u);  // only the last one was asked
}

// The window hands the old password on as typed; the wire encoding trims text values, so
// the platform finds the stored one.
TEST_F(PasswordWindowTest, AnOldPasswordWithBlanksAroundItIsAccepted) {
    EXPECT_TRUE(Change(" 123456 ", "abcdef", "abcdef"));
    EXPECT_EQ(Requests(kChangePassword).size(), 1u);
    EXPECT_EQ(StoredPassword(test::kDemoAccount), "abcdef");
}

TEST_F(PasswordWindowTest, AChangeMovesTheClientOntoTheNewPassword) {
    struct Case {
        const char* savePassword;
        const char* stored;
    } cases[] = {{"0", "kept"}, {"1", "abcdef"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(IsSuccess(SignIn(test::kDemoAccount, ClientState.password)));
        WriteSetting("SavePassWord", c.savePassword);
        WriteSetting("sipPassWord", "kept");
        const QString old = QString::fromStdString(ClientState.password);
        ASSERT_TRUE(Change(old, "abcdef", "abcdef")) << boxes_.LastText().toStdString();
        EXPECT_EQ(boxes_.LastText(), LangText("modify", "msg1"));
        EXPECT_EQ(ClientState.password, "abcdef");
        EXPECT_EQ(ReadSetting("sipPassWord"), c.stored);
        EXPECT_TRUE(QueryBalanceText().startsWith(LangText("myacc", "msg10")));
        ASSERT_TRUE(Change("abcdef", "123456", "123456"));  // back, for the next case
    }
}

TEST_F(PasswordWindowTest, TheBalanceIsShownWithoutItsSuccessPrefix) {
    const QString text = QueryBalanceText();
    EXPECT_EQ(text, LangText("myacc", "msg10") + ":50.00 " + LangText("myacc", "msg11") +
                        ":10.00\n\n" + LangText("myacc", "msg12"));
    ClientState.password = "wrong";
    EXPECT_EQ(QueryBalanceText().toStdString(), ResultText(40));
}

}  // namespace
}  // namespace talvoro
