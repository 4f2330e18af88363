/*
 * Exercises registration, the agreement dialog, the per-language country lists and password
 * recovery. SetUp gives the client an agent code and brand and moves the last registration a day
 * back, because a registration within three minutes of the previous one is refused before any
 * other check. Tests fill the window's boxes, call RzButton1Click and compare the last message
 * with a key of the register section, while Requests() shows whether anything reached the
 * platform. Modal dialogs are answered by a ModalWatcher callback, which has to live while the
 * call that opens the dialog runs and is scoped to end once it returns.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "account/agreement_window.h"
#include "account/country_list.h"
#include "account/find_password_window.h"
#include "account/login_window.h"
#include "account/register_window.h"
#include "account_fixture.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "support/modal_watcher.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::ModalWatcher;

// Request codes under which Requests() lists registrations and password recoveries.
constexpr int kAutoRegister = 22;
constexpr int kFindPassword = 25;

class RegisterWindowTest : public test::AccountFixture {
  protected:
    void SetUp() override {
        AccountFixture::SetUp();
        ClientState.agentCode = "xgl6134";
        ClientState.userBrand = "Talvoro";
        AllowRegistration();
    }
    // A last registration a day ago lies well outside the three-minute wait; tests that register
    // more than once call this again between tries.
    static void AllowRegistration() {
        ClientState.lastRegisterTime = std::chrono::steady_clock::now() - 24h;
    }
    static void Fill(TForm_Register& window, const QString& mobile, const QString& confirm,
                     const QString& recommender = {}) {
        window.FlatEditMobile->setText(mobile);
        window.FlatEditConfirm->setText(confirm);
        window.FlatEditRecommend->setText(recommender);
    }
    // Picks the entry whose dialling code matches; with no match the current selection is kept.
    static void SelectCountry(TForm_Register& window, const QString& code) {
        for (int i = 0; i < window.RzComboBoxCountries->count(); ++i)
            if (DiallingCode(window.RzComboBoxCountries->itemText(i)) == code)
                return window.RzComboBoxCountries->setCurrentIndex(i);
    }
};

TEST_F(RegisterWindowTest, ASecondRegistrationWithinThreeMinutesIsRefusedFirst) {
    struct Case {
        std::chrono::seconds since;
        const char* expected;
    } cases[] = {{0s, "msg11"}, {180s, "msg11"}, {181s, "msg2"}};
    for (const Case& c : cases) {
        TForm_Register window;
        window.refreshLanguage();
        window.RzCheckBoxAgreement->setChecked(false);  // would fail the next check
        Fill(window, "abc", "def");
        // 180 seconds is still inside the wait and 181 past it; past it the unticked agreement
        // gives msg2, so the nonsense numbers are never checked.
        ClientState.lastRegisterTime = std::chrono::steady_clock::now() - c.since;
        window.RzButton1Click();
        EXPECT_EQ(boxes_.LastText(), LangText("register", c.expected)) << c.since.count();
    }
    EXPECT_TRUE(Requests(kAutoRegister).empty());
}

TEST_F(RegisterWindowTest, ASuccessfulRegistrationStartsTheThreeMinutes) {
    for (const char* mobile : {"13955550001", "13955550002"}) {
        TForm_Register window;
        window.refreshLanguage();
        SelectCountry(window, "86");
        Fill(window, mobile, mobile);
        window.RzButton1Click();
    }
    // Only one request is made and msg11 shows for the second mobile, because the first success
    // restarted the wait.
    EXPECT_EQ(Requests(kAutoRegister).size(), 1u);
    EXPECT_EQ(boxes_.LastText(), LangText("register", "msg11"));
}

TEST_F(RegisterWindowTest, ChecksTheNumbersInOrderAndSendsOnlyWhatPasses) {
    struct Case {
        const char* country;
        const char* mobile;
        const char* confirm;
        const char* recommender;
        const char* expected;  // the message key; msg9 is a registration
    } cases[] = {
        {"86", "13912345678", "13912345679", "", "msg7"},
        {"86", "1391234567", "1391234567", "", "msg10"},     // ten digits
        {"86", "23912345678", "23912345678", "", "msg10"},   // not a "1"
        {"1", "+12025550123", "+12025550123", "", "msg10"},  // a "+" is no digit
        {"86", "13912345678", "13912345678", "8000000a", "msg12"},
        // inputs failing two checks get the message of the earlier one
        {"86", "2391234567", "2391234568", "", "msg7"},          // confirmation before the form
        {"1", "202555012a", "202555012a", "8000000a", "msg10"},  // mobile before recommender
        {"86", " 13912345678 ", "13912345678", "", "msg9"},      // blanks do not count
        {"1", "2025550123", "2025550123", "80000001", "msg9"},   // any length elsewhere
    };
    for (const Case& c : cases) {
        // Each case clears the wait, since the two passing cases both register.
        AllowRegistration();
        TForm_Register window;
        window.refreshLanguage();
        SelectCountry(window, c.country);
        Fill(window, c.mobile, c.confirm, c.recommender);
        window.RzButton1Click();
        EXPECT_EQ(boxes_.LastText(), LangText("register", c.expected)) << c.mobile;
    }
    const auto sent = Requests(kAutoRegister);
    ASSERT_EQ(sent.size(), 2u);
    // sent[0] is the blank-padded case, so the mobile is sent trimmed.
    EXPECT_EQ(sent[0].attributes.value("Mobile"), "13912345678");
    EXPECT_EQ(sent[0].attributes.value("User-Inter"), "86");
    EXPECT_FALSE(sent[0].attributes.contains("Recommendation-Name"));  // empty: not sent
    EXPECT_EQ(sent[0].attributes.value("Software_version"), "2.0.0");
    EXPECT_EQ(sent[0].attributes.value("Agent-Name"), "xgl6134");
    EXPECT_EQ(sent[1].attributes.value("User-Inter"), "1");
    EXPECT_EQ(sent[1].attributes.value("Recommendation-Name"), "80000001");
}

TEST_F(RegisterWindowTest, APlatformRefusalIsShownAndAllowsAnotherTryAtOnce) {
    TForm_Register window;
    window.refreshLanguage();
    Fill(window, "13800138000", "13800138000");  // the demo account's mobile
    window.RzButton1Click();
    // The platform's own result text is shown, and the next try succeeds at once, so a refused
    // registration does not start the wait.
    EXPECT_EQ(boxes_.LastText().toStdString(), ResultText(148));
    Fill(window, "13912340000", "13912340000");
    window.RzButton1Click();
    EXPECT_EQ(boxes_.LastText(), LangText("register", "msg9"));
}

TEST_F(RegisterWindowTest, DecliningTheAgreementUnticksTheBoxAndBlocksRegistration) {
    TForm_Register window;
    window.refreshLanguage();
    Fill(window, "13912345678", "13912345678");
    QString agreement;
    {
        // Reads the agreement text and declines, which must untick the window's box.
        ModalWatcher watcher([&](QWidget* modal) {
            auto* shown = qobject_cast<TProtocal_From*>(modal);
            agreement = shown->RzMemo1->toPlainText();
            shown->RzBmpButtonNotAgree->click();
        });
        window.RzURLLabelAgreementClick();
    }
    EXPECT_FALSE(window.RzCheckBoxAgreement->isChecked());
    // The shown agreement is the language file 4.txt; the non-empty check keeps the comparison
    // from passing on two empty texts.
    EXPECT_EQ(agreement, ReadLangTextFile("4.txt"));
    EXPECT_FALSE(agreement.isEmpty());
    window.RzButton1Click();
    EXPECT_EQ(boxes_.LastText(), LangText("register", "msg2"));
    {
        ModalWatcher watcher([](QWidget* modal) {
            qobject_cast<TProtocal_From*>(modal)->RzBmpButtonAgree->click();
        });
        window.RzURLLabelAgreementClick();
    }
    // Agreeing ticks the box again, yet nothing has been sent since registration was blocked.
    EXPECT_TRUE(window.RzCheckBoxAgreement->isChecked());
    EXPECT_TRUE(Requests(kAutoRegister).empty());
}

TEST_F(RegisterWindowTest, EachLanguageShowsItsOwnListAndPreselection) {
    struct Case {
        const char* language;
        int entries;
        const char* preselected;
    } cases[] = {{"简体中文", 241, "中国\t  +86"},
                 {"繁體中文", 240, "香港\t  +852"},
                 {"繁体中文", 240, "香港\t  +852"},
                 {"English", 240, "United States              +1"}};
    for (const Case& c : cases) {
        ClientState.language = c.language;
        TForm_Register window;
        window.refreshLanguage();
        QComboBox* list = window.RzComboBoxCountries;
        // Simplified Chinese has one entry more than the others, and both spellings of traditional
        // Chinese give the same list and preselection.
        EXPECT_EQ(list->count(), c.entries) << c.language;
        EXPECT_EQ(list->currentText(), QString::fromUtf8(c.preselected)) << c.language;
        // Every entry carries exactly one '+' before its dialling code.
        for (int i = 0; i < list->count(); ++i)
            EXPECT_EQ(list->itemText(i).count('+'), 1) << list->itemText(i).toStdString();
    }
}

// A new user registers from the login window, receives the account in the name box and
// signs in with it and the password the platform sent to the mobile.
TEST_F(RegisterWindowTest, ANewAccountRegisteredFromTheLoginWindowSignsIn) {
    TLogin_Form login;
    {
        // Answers the register window opened from the login link: it must be the login-time
        // variant, with Panel2 shown and caption2 as title, and submits with RzBmpButton25.
        ModalWatcher watcher([](QWidget* modal) {
            auto* window = qobject_cast<TForm_Register*>(modal);
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->Panel2->isVisible());
            EXPECT_EQ(window->RzLabel1->text(), LangText("register", "caption2"));
            Fill(*window, "13955556666", "13955556666");
            window->FlatEditEmail->setText("new@example.com");
            window->RzBmpButton25->click();
        });
        login.RzLabel3->linkActivated("RzLabel3");
        // seen() gives the class names of the modal windows met, so exactly one register window
        // opened.
        EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TForm_Register"});
    }
    const auto sent = Requests(kAutoRegister);
    ASSERT_EQ(sent.size(), 1u);
    // The account name comes from the platform's answer and the password from the platform's
    // store, where registration put it.
    const QString account = sent[0].answer.value("User-Name").toString();
    const QString password = StoredPassword(account);
    ASSERT_FALSE(password.isEmpty());
    // After registering, the login window holds the new account in its name box and has saved the
    // mobile as boundMobile.
    EXPECT_EQ(login.username->currentText(), account);
    EXPECT_EQ(ReadSetting("boundMobile"), "13955556666");

    login.password->setText(password);
    login.RzButton1Click();
    // A result of 1 is the accepted login, and signing in fills ClientState with the account and
    // the bound mobile.
    EXPECT_EQ(login.result(), 1);
    EXPECT_EQ(ClientState.account, account.toStdString());
    EXPECT_EQ(ClientState.boundMobile, "13955556666");
}

TEST_F(RegisterWindowTest, PasswordRecoveryStartsFromTheBoundMobile) {
    WriteSetting("boundMobile", "13800138000");
    {
        TForm_FindPassWord window;
        window.refreshLanguage();
        // The recovery window fills its mobile box from the boundMobile setting.
        EXPECT_EQ(window.RzEdit1->text(), "13800138000");
        window.RzButton1Click();
        EXPECT_EQ(boxes_.LastText(), LangText("findpassword", "msg1"));
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    TForm_FindPassWord unknown;
    // Blanks around the number are trimmed before sending; an unknown number shows findpassword
    // msg2.
    unknown.RzEdit1->setText(" 13000000000 ");
    unknown.RzButton1Click();
    EXPECT_EQ(boxes_.LastText(), LangText("findpassword", "msg2"));  // not the platform's text
    const auto sent = Requests(kFindPassword);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].attributes.value("User-Name"), "13000000000");
}

}  // namespace
}  // namespace talvoro
