// The services panel against the local platform, as the demo account.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTest>

#include "protocol/client_state.h"
#include "protocol/result_text.h"
#include "services/services_panel.h"
#include "services_fixture.h"
#include "shell/browser.h"
#include "shell/language.h"

namespace talvoro {
namespace {

class ServicesPanelTest : public test::ServicesFixture {
  protected:
    // Replaces the demo account's services with the comma-separated codes. Empty parts are
    // skipped, so "" leaves none, while "12" inserts the single code "12".
    void Hold(const std::string& codes) {
        Store().Execute("DELETE FROM services WHERE account = '80000001'");
        for (const QString& code : QString::fromStdString(codes).split(',', Qt::SkipEmptyParts))
            Store().Run("INSERT INTO services(account, code, since) VALUES('80000001', ?, 'now')",
                        code.toStdString());
    }

    // Calls the group's open handler the way a click on its header would.
    void Open(ServicesPanel::Position position) {
        panel_.RzGroupServiceCanOpen(panel_.group(position));
    }

    // Item texts in row order.
    QStringList Entries(const QListWidget* list) const {
        QStringList entries;
        for (int row = 0; row < list->count(); ++row)
            entries << list->item(row)->text();
        return entries;
    }

    ServicesPanel panel_;
};

// Each case rewrites the services table and refreshes, then reads five buttons into a mask: caller
// ID, family, forwarding, roaming, international. The group and voice-package buttons stay visible
// in every case.
TEST_F(ServicesPanelTest, ApplyButtonsFollowTheHeldServicesAsPlainSubstrings) {
    struct Case {
        const char* held;
        const char* hidden;  // caller ID, family, forwarding, roaming, international
    } cases[] = {
        {"", "-----"},
        {"1,4", "x-x--"},
        {"12", "-x---"},  // "2" occurs, "1," does not
        {"2,5,6", "-x-xx"},
    };
    for (const auto& c : cases) {
        Hold(c.held);
        panel_.RefreshBusinessButtons();
        std::string hidden;
        for (QPushButton* button :
             {panel_.RzBmpButton开通来电显示, panel_.RzBmpButton亲情号码,
              panel_.RzBmpButton呼叫转移, panel_.RzBmpButton漫游, panel_.RzBmpButton国际})
            hidden += button->isHidden() ? 'x' : '-';
        EXPECT_EQ(hidden, c.hidden) << c.held;
        EXPECT_FALSE(panel_.RzBmpButton集团号->isHidden());
        EXPECT_FALSE(panel_.RzBmpButton语音包月->isHidden());
    }
}

// The first question is an OK/Cancel confirmation, answered yes by default, then success is
// reported. The button hides at once and stays hidden after the refresh reads the platform's
// services again.
TEST_F(ServicesPanelTest, CallerIdApplicationSucceedsAndStaysHiddenAfterTheRefresh) {
    panel_.RefreshBusinessButtons();
    ASSERT_FALSE(panel_.RzBmpButton开通来电显示->isHidden());
    Open(ServicesPanel::kCallerId);
    EXPECT_TRUE(panel_.RzLabelTips00->text().startsWith("温馨提示：您将办理来电显示业务"));

    panel_.RzBitBtn27Click();
    EXPECT_EQ(Shown(), (QStringList{LangText("main", "groupApplyconfirm"),
                                    LangText("main", "groupApplyOK")}));
    EXPECT_TRUE(boxes_->shown().front().okCancel);
    EXPECT_TRUE(panel_.RzBmpButton开通来电显示->isHidden());
    EXPECT_TRUE(panel_.group(ServicesPanel::kCallerId)->IsOpen());
    panel_.RefreshBusinessButtons();
    EXPECT_TRUE(panel_.RzBmpButton开通来电显示->isHidden());

    // A second application is refused by the platform, and its text is shown.
    panel_.RzBmpButton开通来电显示->show();
    // With the button forced visible again, the platform refuses the duplicate application with
    // result 210, and that result's text is shown.
    panel_.RzBitBtn27Click();
    EXPECT_EQ(Shown().back(), QString::fromStdString(ResultText(210)));
}

// AnswerNext(false) declines the next question. Both handlers stop after it, so neither command 31
// nor 46 is sent and only the two questions appear.
TEST_F(ServicesPanelTest, CancellingTheQuestionSendsNothing) {
    const int before = Requests(31);
    boxes_->AnswerNext(false);
    panel_.RzBitBtn31Click();
    boxes_->AnswerNext(false);
    panel_.RzBmpButton集团成员Click();
    EXPECT_EQ(Requests(31) + Requests(46), before);
    EXPECT_EQ(boxes_->shown().size(), 2u);  // the two questions, nothing after them
}

// The first click sends one request. The second sends none yet reports the same success, and the
// family button stays visible.
TEST_F(ServicesPanelTest, FamilyApplicationSendsNoRequestWhenTheServiceIsHeld) {
    panel_.RzBitBtn29Click();
    EXPECT_EQ(Requests(31), 1);
    EXPECT_EQ(Shown().back(), LangText("main", "groupApplyOK"));

    panel_.RzBitBtn29Click();
    EXPECT_EQ(Requests(31), 1);
    EXPECT_EQ(Shown().back(), LangText("main", "groupApplyOK"));
    EXPECT_FALSE(panel_.RzBmpButton亲情号码->isHidden());
}

// The number is added, and the list is then filled from the platform.
TEST_F(ServicesPanelTest, FamilyNumbersAreAddedOnceAndListed) {
    Open(ServicesPanel::kFamily);
    panel_.FlatEditPhone->setText("13500135000");
    panel_.RzBmpButton39Click();
    EXPECT_EQ(Shown().back(), LangText("main", "addphoneok"));
    EXPECT_EQ(Entries(panel_.RzCheckList2), QStringList{"13500135000"});

    // Spaces are trimmed before the duplicate check, so " 13500135000 " is caught without sending
    // command 43 again.
    const int sent = Requests(43);
    panel_.FlatEditPhone->setText(" 13500135000 ");
    panel_.RzBmpButton39Click();
    EXPECT_EQ(Shown().back(), LangText("main", "addphonedup"));
    EXPECT_EQ(Requests(43), sent);

    // "12a" ends with the text of result 167.
    panel_.FlatEditPhone->setText("12a");
    panel_.RzBmpButton39Click();
    EXPECT_EQ(Shown().back(), QString::fromStdString(ResultText(167)));
}

// The query choice is checked by default, and with no group it creates one. The reply "<OK>,集团号:N
// 密码:P" fills the number and password boxes.
TEST_F(ServicesPanelTest, CreatedGroupShowsItsNumberAndPassword) {
    ASSERT_TRUE(panel_.RzRadioButtonQuery->isChecked());  // also creates
    panel_.RzBmpButton集团号Click();
    const QRegularExpression created(
        QString("^%1,集团号:(\\d+) 密码:(\\d+)$").arg(LangText("main", "groupApplyOK")));
    const auto match = created.match(Shown().back());
    ASSERT_TRUE(match.hasMatch()) << Shown().back().toStdString();
    EXPECT_EQ(panel_.RzEditGroup_Number->text(), match.captured(1));
    EXPECT_EQ(panel_.RzEditGroup_Pwd->text(), match.captured(2));
    EXPECT_TRUE(panel_.RzRadioButtonQuery->isChecked());

    // Switching to join clears the number box; switching back to query shows the created group's
    // number again.
    panel_.RzRadioButtonJoin->click();
    EXPECT_TRUE(panel_.RzEditGroup_Number->text().isEmpty());
    panel_.RzRadioButtonQuery->click();
    EXPECT_EQ(panel_.RzEditGroup_Number->text(), match.captured(1));
}

// A wrong password gets the text of result 214.
TEST_F(ServicesPanelTest, JoiningNeedsTheGroupsPassword) {
    panel_.RzRadioButtonJoin->click();
    panel_.RzEditGroup_Number->setText("600001");
    panel_.RzEditGroup_Pwd->setText("000000");
    panel_.RzBmpButton集团号Click();
    EXPECT_EQ(Shown().back(), QString::fromStdString(ResultText(214)));

    panel_.RzRadioButtonJoin->click();
    // Spaces around the number are trimmed, and the box then shows the bare number.
    panel_.RzEditGroup_Number->setText(" 600001 ");
    panel_.RzEditGroup_Pwd->setText("888888");
    panel_.RzBmpButton集团号Click();
    EXPECT_EQ(Shown().back(), LangText("main", "groupApplyOK"));
    EXPECT_EQ(panel_.RzEditGroup_Number->text(), "600001");  // the reopened group
}

// The group just created lists 13800138000 as its member.
TEST_F(ServicesPanelTest, MembersMustBeUsersAndAreListed) {
    panel_.RzBmpButton集团号Click();  // a group of the demo account's own
    Open(ServicesPanel::kGroupMembers);
    EXPECT_EQ(Entries(panel_.RzCheckList3), QStringList{"13800138000"});

    // A number that is no user gets the text of result 215.
    panel_.FlatEditGroupPhone->setText("13000000000");
    panel_.RzBmpButton集团成员Click();
    EXPECT_EQ(Shown().back(), QString::fromStdString(ResultText(215)));

    // Once account 80000003's rows leave group_members, 13900139000 can be added and appears
    // second in the list.
    Store().Execute("DELETE FROM group_members WHERE account = '80000003'");
    panel_.FlatEditGroupPhone->setText("13900139000");
    panel_.RzBmpButton集团成员Click();
    EXPECT_EQ(Shown().back(), LangText("main", "addphoneok"));
    EXPECT_EQ(Entries(panel_.RzCheckList3), (QStringList{"13800138000", "13900139000"}));
}

// The box is prefilled from ClientState.transPhone, but the request carries the edited text. The
// stored number is left as it was.
TEST_F(ServicesPanelTest, ForwardingSendsTheNumberAsTyped) {
    ClientState.transPhone = "02088886666";
    Open(ServicesPanel::kForwarding);
    EXPECT_EQ(panel_.RzEditTransPhone->text(), "02088886666");
    panel_.RzEditTransPhone->setText("13700137000");
    panel_.RzBitBtn32Click();
    EXPECT_EQ(Shown().back(), LangText("main", "groupApplyOK"));
    ASSERT_EQ(Requests(31), 1);
    EXPECT_NE(Logged(31).front().find("\"Trans_Phone\":\"13700137000\""), std::string::npos);
    EXPECT_EQ(ClientState.transPhone, "02088886666");
}

// The three package entries come from the platform in this order.
TEST_F(ServicesPanelTest, VoicePackageIsOneCheckedEntryOfTheList) {
    Open(ServicesPanel::kVoicePackage);
    QListWidget* list = panel_.RzCheckList语音包月;
    ASSERT_EQ(Entries(list),
              (QStringList{"30元包月300分钟", "50元包月600分钟", "100元包月1500分钟"}));

    // Applying with nothing checked asks the user to choose a package and sends nothing.
    panel_.RzBitBtn30Click();
    EXPECT_EQ(Shown().back(), LangText("main", "choicemonthtype"));

    // Checking the second entry unchecks the first. The declined question names the checked entry
    // in brackets and sends no request.
    list->item(0)->setCheckState(Qt::Checked);
    list->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    boxes_->AnswerNext(false);
    panel_.RzBitBtn30Click();
    EXPECT_EQ(Shown().back(), LangText("main", "groupApplyconfirm") + "[50元包月600分钟]");
    EXPECT_EQ(Requests(31), 0);

    // The accepted question sends the second entry as Month-Type M50.
    panel_.RzBitBtn30Click();
    EXPECT_EQ(Shown().back(), LangText("main", "groupApplyOK"));
    ASSERT_EQ(Requests(31), 1);
    EXPECT_NE(Logged(31).front().find("\"Month-Type\":\"M50\""), std::string::npos);
}

// With a wrong password the platform refuses the list. The group closes and only result 213's text
// is shown.
TEST_F(ServicesPanelTest, RefusedPackageListClosesTheGroup) {
    ClientState.password = "wrong";
    Open(ServicesPanel::kVoicePackage);
    EXPECT_FALSE(panel_.group(ServicesPanel::kVoicePackage)->IsOpen());
    EXPECT_EQ(Shown(), QStringList{QString::fromStdString(ResultText(213))});
}

// Positions 5 to 9 are added to the sites the platform already holds. Both heights checked fit 30
// per site: nine sites give 270, two give 60. Link 7 carries the site at position 8.
TEST_F(ServicesPanelTest, NineSitesMakeTheGroup270HighWithEightLinks) {
    for (int position = 5; position <= 9; ++position)
        Store().Run("INSERT INTO sites(position, url) VALUES(?, ?)", position,
                    "http://site" + std::to_string(position) + ".example.com/");
    Open(ServicesPanel::kWebsites);
    EXPECT_EQ(panel_.group(ServicesPanel::kWebsites)->ContentHeight(), 270);
    int shown = 0;
    for (const LinkLabel* link : panel_.RzURLGamewebsite)
        shown += link->isHidden() ? 0 : 1;
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(panel_.RzURLGamewebsite[0]->text(), "游戏天地");
    EXPECT_EQ(panel_.RzURLGamewebsite[7]->property("address").toString(),
              "http://site8.example.com/");

    Store().Execute("DELETE FROM sites WHERE position > 2");
    Open(ServicesPanel::kWebsites);
    EXPECT_EQ(panel_.group(ServicesPanel::kWebsites)->ContentHeight(), 60);
    EXPECT_TRUE(panel_.RzURLGamewebsite[2]->isHidden());
}

// A click on a partner site reaches the browser; an address without a scheme is a web
// address, one of another scheme is never opened.
TEST_F(ServicesPanelTest, ASiteLinkClickedOpensItsWebAddress) {
    // Records the addresses handed to the browser instead of opening them.
    BrowserRecorder browser;
    Store().Execute("DELETE FROM sites");
    Store().Run("INSERT INTO sites(position, url) VALUES(?, ?)", 1, "www.site1.example.cn");
    // This link's address has another scheme, so its click opens nothing and only one address is
    // recorded.
    Store().Run("INSERT INTO sites(position, url) VALUES(?, ?)", 2, "file:///etc/passwd");
    // The panel is sized and shown so that mouse clicks reach visible links.
    panel_.resize(200, 600);
    panel_.show();
    Open(ServicesPanel::kWebsites);
    QTest::mouseClick(panel_.RzURLGamewebsite[0], Qt::LeftButton);
    QTest::mouseClick(panel_.RzURLGamewebsite[1], Qt::LeftButton);
    ASSERT_EQ(browser.opened().size(), 1u);
    EXPECT_EQ(browser.opened()[0].toString(), "http://www.site1.example.cn");
}

// Each key is sent as text. Digits, '#', ' ' and '*' are kept; the letter, comma and minus are
// dropped, leaving "1# *2".
TEST_F(ServicesPanelTest, NumberBoxesTakeOnlyWhatANumberHolds) {
    for (QLineEdit* box : {panel_.FlatEditPhone, panel_.FlatEditGroupPhone}) {
        for (const char* key : {"1", "a", ",", "#", " ", "*", "2", "-"}) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
            QApplication::sendEvent(box, &press);
        }
        EXPECT_EQ(box->text(), "1# *2") << box->objectName().toStdString();
    }
}

// Tips and site captions come from the platform and are shown as written.
TEST_F(ServicesPanelTest, TipsAndSiteCaptionsAreShownAsWritten) {
    // Every label on the panel must be plain text, so tags in platform text appear as written.
    Open(ServicesPanel::kWebsites);
    const QList<QLabel*> labels = panel_.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel* label : labels)
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

// Opening international closes roaming, so exactly one of the ten groups is open.
TEST_F(ServicesPanelTest, OpeningAGroupClosesTheOthersAndAFailedNoteEmptiesTheTip) {
    Open(ServicesPanel::kRoaming);
    Open(ServicesPanel::kInternational);
    int open = 0;
    for (int position = 0; position < 10; ++position)
        open += panel_.group(static_cast<ServicesPanel::Position>(position))->IsOpen() ? 1 : 0;
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(panel_.group(ServicesPanel::kInternational)->IsOpen());
    EXPECT_TRUE(panel_.RzLabelTips05->text().contains("400-800-2012"));

    // A refused note leaves the roaming tip empty rather than keeping the earlier text.
    ClientState.password = "wrong";
    Open(ServicesPanel::kRoaming);
    EXPECT_TRUE(panel_.RzLabelTips04->text().isEmpty());
}

}  // namespace
}  // namespace talvoro
