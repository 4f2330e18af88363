// Points, recommendations, the message to customer service, promotions and ads against
// the local platform, as the demo account.
#include <gtest/gtest.h>

#include "protocol/client_state.h"
#include "protocol/result_text.h"
#include "services/advice_window.h"
#include "services/marketing.h"
#include "services/marketing_menus.h"
#include "services/points_exchange.h"
#include "services/send_email_window.h"
#include "services_fixture.h"
#include "shell/language.h"

namespace talvoro {
namespace {

class MarketingTest : public test::ServicesFixture {
  protected:
    // Reads the demo account's points straight from the store, so the test sees the platform's
    // side of an exchange.
    long long Points() {
        auto query = Store().Prepare("SELECT points FROM accounts WHERE account = '80000001'");
        query.Step();
        return query.Int(0);
    }
};

// The three offers are listed in order. A click with nothing checked shows msg4. With an offer
// checked, a declined confirmation sends nothing and keeps the window open. The next click has no
// scripted answer and goes through: it sends User-Integral "2" for the second row, deducts 450 of
// the 1200 points and closes the window.
TEST_F(MarketingTest, ExchangeListsTheOffersAndSendsTheChosenOne) {
    Tf_duihuan window;
    window.refreshLanguage();
    window.show();
    QListWidget* list = window.RzCheckListScore;
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "100积分兑换1元话费");
    EXPECT_EQ(list->item(2)->text(), "800积分兑换10元话费");

    window.RzBmpButton32Click();
    EXPECT_EQ(Shown().back(), LangText("duihuan", "msg4"));
    list->item(1)->setCheckState(Qt::Checked);
    boxes_->AnswerNext(false);
    window.RzBmpButton32Click();
    EXPECT_EQ(Shown().back(), LangText("duihuan", "msg1") + "[450积分兑换5元话费]");
    EXPECT_EQ(Requests(30), 0);
    EXPECT_TRUE(window.isVisible());

    window.RzBmpButton32Click();
    EXPECT_EQ(Shown().back(), LangText("duihuan", "msg2"));
    ASSERT_EQ(Requests(30), 1);
    EXPECT_NE(Logged(30).front().find("\"User-Integral\":\"2\""), std::string::npos);
    EXPECT_EQ(Points(), 1200 - 450);
    EXPECT_FALSE(window.isVisible());
}

// With a wrong password no offers load, and the click shows msg4 as its only message box.
TEST_F(MarketingTest, ExchangeWithoutOffersStaysEmpty) {
    ClientState.password = "wrong";
    Tf_duihuan window;
    window.show();
    EXPECT_EQ(window.RzCheckListScore->count(), 0);
    window.RzBmpButton32Click();
    EXPECT_EQ(Shown(), QStringList{LangText("duihuan", "msg4")});
}

// The points value sits between msg5 and msg6 with a space on each side. A failed query shows the
// text of code 110 instead.
TEST_F(MarketingTest, PointsBoxShowsTheNumberBetweenItsTexts) {
    QWidget owner;
    MarketingMenus menus(&owner);
    menus.ViewIntegralClick();
    EXPECT_EQ(Shown().back(), LangText("main", "msg5") + " 1200 " + LangText("main", "msg6"));
    ClientState.password = "wrong";
    menus.ViewIntegralClick();
    EXPECT_EQ(Shown().back(), QString::fromStdString(ResultText(110)));
}

// TagString picks the kind. byMobile sends the trimmed input as the mobile with type 1, and
// byEmail sends it as the email with type 2; the unused field goes out empty. byEmail also changes
// the label and title texts.
TEST_F(MarketingTest, RecommendationSendsTheAddressByItsKind) {
    struct Case {
        const char* tag;
        const char* typed;
        const char* mobile;
        const char* email;
        const char* type;
        LangKey success;
    } cases[] = {
        {"byMobile", " 13600136000 ", "13600136000", "", "1", {"advice", "msg1"}},
        {"byEmail", "friend@example.com", "", "friend@example.com", "2", {"advice", "msg2"}},
    };
    for (const auto& c : cases) {
        TF_advice window;
        window.TagString = c.tag;
        window.refreshLanguage();
        window.mobile->setText(c.typed);
        window.RzBmpButton32Click();
        EXPECT_EQ(Shown().back(), LangText(c.success)) << c.tag;
        // The last logged command-32 request, searched as text for each expected field.
        const std::string sent = Logged(32).back();
        EXPECT_NE(sent.find(std::string("\"Recommendation-Mobile\":\"") + c.mobile + "\""),
                  std::string::npos)
            << sent;
        EXPECT_NE(sent.find(std::string("\"Recommendation-Email\":\"") + c.email + "\""),
                  std::string::npos)
            << sent;
        EXPECT_NE(sent.find(std::string("\"Recommendation-Type\":\"") + c.type + "\""),
                  std::string::npos)
            << sent;
    }
    TF_advice byEmail;
    byEmail.TagString = "byEmail";
    byEmail.refreshLanguage();
    EXPECT_EQ(byEmail.RzLabel3->text(), LangText("advice", "email"));
    EXPECT_EQ(byEmail.RzLabel1->text(), LangText("advice", "caption"));
    EXPECT_EQ(byEmail.windowTitle(), LangText("advice", "cation"));
}

// The memo text is trimmed and sent in User-message as UTF-8 characters, and success shows mail5.
TEST_F(MarketingTest, MessageToCustomerServiceGoesInUtf8) {
    TF_SendEmail window;
    window.refreshLanguage();
    window.RzMemoContent->setPlainText("  话费扣得太多了  ");
    window.RzBmpButton32Click();
    EXPECT_EQ(Shown().back(), LangText("main", "mail5"));
    ASSERT_EQ(Requests(49), 1);
    EXPECT_NE(Logged(49).front().find("\"User-message\":\"话费扣得太多了\""), std::string::npos);
}

// A message the wire cannot carry is refused before sending, in words that say why.
TEST_F(MarketingTest, AMessageTooLongToSendIsRefusedAsSuch) {
    TF_SendEmail window;
    window.refreshLanguage();
    window.RzMemoContent->setPlainText(QString("话费").repeated(20000));
    window.RzBmpButton32Click();
    EXPECT_EQ(Shown().back(), LangText("main", "msgTooLong"));
    // msg76 is the network-failure text, so this check keeps the refusal from being reported as a
    // network problem.
    EXPECT_NE(Shown().back(), LangText("main", "msg76"));
    EXPECT_EQ(Requests(49), 0);
}

// On demand, the promotions text is shown after being decoded from the platform's answer.
TEST_F(MarketingTest, PromotionsOnDemandShowTheDecodedText) {
    QWidget owner;
    MarketingMenus menus(&owner);
    menus.RzToolButtonNewsClick();
    EXPECT_TRUE(Shown().back().startsWith("充100送100！")) << Shown().back().toStdString();
}

// Ads are asked for in order until one returns content. Once every ad-content row is deleted,
// FetchAdvertisement returns an empty optional.
TEST_F(MarketingTest, AdvertisementIsTheFirstWhoseContentComes) {
    Store().Execute("DELETE FROM texts WHERE kind = 'ad-content' AND key = '7'");
    auto ad = FetchAdvertisement();
    ASSERT_TRUE(ad.has_value());
    EXPECT_EQ(ad->title, "国际长途特惠");
    EXPECT_EQ(Requests(40), 2);  // 7 refused, 8 shown, 9 never asked

    Store().Execute("DELETE FROM texts WHERE kind = 'ad-content'");
    EXPECT_FALSE(FetchAdvertisement().has_value());
}

}  // namespace
}  // namespace talvoro
