// The help links under the dial pad and the opening of web addresses.
#include <gtest/gtest.h>

#include <QTest>
#include <QUrl>

#include "platform/operator.h"
#include "protocol/client_state.h"
#include "services/help_links.h"
#include "services/rates_window.h"
#include "shell/browser.h"
#include "shell/language.h"

namespace talvoro {
namespace {

class HelpLinksTest : public testing::Test {
  protected:
    // page_ is declared before links_, so the page exists when it is handed to CallHelpLinks. The
    // constructor then loads the Simplified language file and shows the page at 200×310.
    HelpLinksTest() : links_(new CallHelpLinks(&page_)) {
        ClientState.language = "简体中文";
        OpenLanguageFile(ClientState.language);
        page_.resize(200, 310);
        page_.show();
    }

    QWidget page_;
    CallHelpLinks* links_;
    BrowserRecorder browser_;

    // Turns the addresses browser_ recorded into strings, in the order they were opened.
    QStringList Opened() const {
        QStringList addresses;
        for (const QUrl& address : browser_.opened())
            addresses << address.toString();
        return addresses;
    }
};

// The rules link opens the panel filled from 3.txt and turns itself purple (128,0,128), while the
// rates link stays navy. A click in the memo's viewport closes the panel, and two more link clicks
// open it and close it again.
TEST_F(HelpLinksTest, RulesLinkTogglesThePanelAndAClickOnTheRulesHidesIt) {
    QTest::mouseClick(links_->RzURLLabelCallrule, Qt::LeftButton);
    ASSERT_TRUE(links_->FlatPanelCallRule->isVisible());
    EXPECT_EQ(links_->RzMemoCallRule->toPlainText(), ReadLangTextFile("3.txt"));
    EXPECT_FALSE(links_->RzMemoCallRule->toPlainText().isEmpty());
    EXPECT_EQ(links_->RzURLLabelCallrule->palette().color(QPalette::WindowText),
              QColor(128, 0, 128));
    EXPECT_EQ(links_->RzURLLabel3->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    QTest::mouseClick(links_->RzMemoCallRule->viewport(), Qt::LeftButton);
    EXPECT_FALSE(links_->FlatPanelCallRule->isVisible());
    QTest::mouseClick(links_->RzURLLabelCallrule, Qt::LeftButton);
    QTest::mouseClick(links_->RzURLLabelCallrule, Qt::LeftButton);
    EXPECT_FALSE(links_->FlatPanelCallRule->isVisible());
}

// When the language has no folder, the panel still opens but the memo keeps the rules it showed
// before.
TEST_F(HelpLinksTest, RulesThatCannotBeReadLeaveTheMemoAsItWas) {
    QTest::mouseClick(links_->RzURLLabelCallrule, Qt::LeftButton);
    const QString rules = links_->RzMemoCallRule->toPlainText();
    ASSERT_FALSE(rules.isEmpty());
    QTest::mouseClick(links_->RzURLLabelCallrule, Qt::LeftButton);
    ClientState.language = "Deutsch";  // no such language folder
    QTest::mouseClick(links_->RzURLLabelCallrule, Qt::LeftButton);
    EXPECT_TRUE(links_->FlatPanelCallRule->isVisible());
    EXPECT_EQ(links_->RzMemoCallRule->toPlainText(), rules);
}

// The rates link opens OperatorWebSite plus "/rate.htm", and the visited colour moves from the
// rules link to it.
TEST_F(HelpLinksTest, RatesLinkOpensTheRatesPageInTheBrowser) {
    QTest::mouseClick(links_->RzURLLabel3, Qt::LeftButton);
    EXPECT_EQ(Opened(), QStringList{QString::fromStdString(OperatorWebSite()) + "/rate.htm"});
    EXPECT_EQ(links_->RzURLLabel3->palette().color(QPalette::WindowText), QColor(128, 0, 128));
    EXPECT_EQ(links_->RzURLLabelCallrule->palette().color(QPalette::WindowText), QColor(0, 0, 128));
}

TEST_F(HelpLinksTest, OnlyWebAddressesGoToTheBrowser) {
    const std::pair<const char*, const char*> cases[] = {
        {" http://games.example.com/ ", "http://games.example.com/"},
        {"https://music.example.com/a?b=1", "https://music.example.com/a?b=1"},
        {"www.example.cn", "http://www.example.cn"},
        {"www.example.cn:8080/a", "http://www.example.cn:8080/a"},
        {"file:///etc/passwd", nullptr},
        {"ftp://files.example.com/", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:a@example.com", nullptr},
        {"http://", nullptr},
        {"", nullptr},
    };
    for (const auto& [text, opened] : cases) {
        // Counting the entries before each case means each case checks only the addresses it
        // added.
        const qsizetype before = Opened().size();
        EXPECT_EQ(OpenWebAddress(text), opened != nullptr) << text;
        EXPECT_EQ(Opened().mid(before), opened ? QStringList{opened} : QStringList{}) << text;
    }
}

}  // namespace
}  // namespace talvoro
