/*
 * Drives the recharge panel through its payment ways (service card, operator card, online payment
 * and the bank card page) and checks what each one shows, sends, refuses and forgets. Every test
 * signs in as the demo account, builds a panel with Panel() so the language is set before
 * refreshLanguage runs, clicks a submit button and then inspects the recorded requests, the last
 * message text and the addresses handed to the browser. Requests are told apart by the two codes
 * declared below, so an empty list proves a refused input never reached the platform. Balance
 * checks read QueryBalanceText, which starts from the demo account's 50.00.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "account/balance.h"
#include "account/recharge_panel.h"
#include "account_fixture.h"
#include "platform/settings_file.h"
#include "shell/language.h"
#include "shell/settings.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

// Card recharges are recorded under one code and every operator-card, online and bank order under
// the other, which is why the bank and online tests count kRechargeOrder.
constexpr int kCardRecharge = 2;
constexpr int kRechargeOrder = 26;

class RechargePanelTest : public test::AccountFixture {
  protected:
    // Each test starts signed in as the demo account, so balance queries and orders run against
    // its stored balance of 50.00.
    void SetUp() override {
        AccountFixture::SetUp();
        SignInAsDemo();
    }
    // A shown panel with the texts and layout of `language`.
    std::unique_ptr<RechargePanel> Panel(const char* language = "简体中文") {
        // ClientState.language is set and its file opened before the panel is built, because
        // refreshLanguage decides from them which payment ways, tabs and list entries exist.
        ClientState.language = language;
        OpenLanguageFile(language);
        auto panel = std::make_unique<RechargePanel>();
        panel->resize(600, 330);
        panel->refreshLanguage();
        // show() is needed because isVisible() is only true for widgets whose window is shown, and
        // a hidden panel would report every control as invisible.
        panel->show();
        return panel;
    }
    // A credit-card payment of 50 with every field filled in.
    static void FillCreditCard(RechargePanel& panel) {
        // FlatEdit2, FlatEdit12 and FlatEdit15 hold the values that
        // CardSecretsStayOutOfSettingsAndAddresses later searches the settings file for.
        panel.FlatEdit7->setText("50");
        panel.FlatEdit11->setText("6222020000000001");
        panel.FlatEdit17->setText("Li");
        panel.FlatEdit12->setText("110101199001015678");
        panel.FlatEdit13->setText("13800138000");
        panel.FlatEdit14->setText("08/29");
        panel.FlatEdit15->setText("987");
    }
    // click() rather than setChecked() so the panel's handlers run as for a user; the check
    // catches a disabled button, which ignores the click.
    static void Choose(QRadioButton* way) {
        way->click();
        EXPECT_TRUE(way->isChecked());
    }
};

TEST_F(RechargePanelTest, OnlySimplifiedChineseOffersTheOperatorCardAndTheBankTab) {
    struct Case {
        const char* language;
        bool offered;
    } cases[] = {
        {"简体中文", true},
        {"English", false},
        {"繁體中文", false},
    };
    // In each language the operator-card button, its number box and the bank tab appear together
    // or not at all.
    for (const Case& c : cases) {
        auto panel = Panel(c.language);
        EXPECT_EQ(panel->RzRadioButton2->isVisible(), c.offered) << c.language;
        EXPECT_EQ(panel->FlatEdit4->isVisible(), c.offered);
        EXPECT_EQ(panel->RzPageControlRecharge->isTabVisible(RechargePanel::kBankPage), c.offered);
        // The online payment takes the operator card's rows when that is not offered.
        EXPECT_EQ(panel->RzRadioButton5->y() == panel->RzRadioButton2->y(), !c.offered);
        // With the operator card offered the online list holds 2 entries, otherwise 4; the two
        // extra entries both send PAYPAL.
        EXPECT_EQ(panel->FlatComboBox1->count(), c.offered ? 2 : 4);
    }
    // OnlinePaymentChannel maps list indices 2 and 3 to the same code.
    EXPECT_EQ(OnlinePaymentChannel(2), "PAYPAL");
    EXPECT_EQ(OnlinePaymentChannel(3), "PAYPAL");
}

TEST_F(RechargePanelTest, AnOperatorCardChosenBeforeALanguageChangeIsNotKept) {
    auto panel = Panel();
    Choose(panel->RzRadioButton2);
    ClientState.language = "English";
    OpenLanguageFile("English");
    panel->refreshLanguage();
    // After switching to a language without the operator card, refreshLanguage falls back to the
    // service card: its number box is enabled again and the operator card's disabled.
    EXPECT_TRUE(panel->RzRadioButton1->isChecked());
    EXPECT_TRUE(panel->FlatEdit1->isEnabled());
    EXPECT_FALSE(panel->FlatEdit4->isEnabled());
}

TEST_F(RechargePanelTest, ChoosingOnlinePaymentProposesOneHundred) {
    auto panel = Panel();
    panel->FlatEdit1->setText("1000000001");
    // Choosing online payment empties and disables the service-card number and proposes 100 in
    // FlatEdit16; going back to the service card empties FlatEdit16, so the 100 is proposed anew
    // each time.
    Choose(panel->RzRadioButton5);
    EXPECT_EQ(panel->FlatEdit16->text(), "100");
    EXPECT_TRUE(panel->FlatEdit16->isEnabled());
    EXPECT_FALSE(panel->FlatEdit1->isEnabled());
    EXPECT_TRUE(panel->FlatEdit1->text().isEmpty());
    Choose(panel->RzRadioButton1);
    EXPECT_TRUE(panel->FlatEdit16->text().isEmpty());
    Choose(panel->RzRadioButton5);
    EXPECT_EQ(panel->FlatEdit16->text(), "100");
}

TEST_F(RechargePanelTest, AServiceCardRaisesTheBalanceShownAfterwards) {
    auto panel = Panel();
    EXPECT_TRUE(QueryBalanceText().contains(":50.00 "));
    // A leading blank in the number together with an empty password is refused locally with msg78,
    // so no card recharge request is made.
    panel->FlatEdit1->setText(" 1000000001");
    panel->FlatEdit2->setText("");
    panel->RzBmpButton37->click();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg78"));
    EXPECT_TRUE(Requests(kCardRecharge).empty());
    panel->FlatEdit1->setText("1000000001");  // sent as typed
    panel->FlatEdit2->setText("111111");
    panel->RzBmpButton37->click();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg59"));
    // The balance rises from 50.00 to 150.00, so this card is worth 100.
    EXPECT_TRUE(QueryBalanceText().contains(":150.00 "));
    // The password is typed again because the panel empties it after every send.
    panel->FlatEdit2->setText("111111");
    panel->RzBmpButton37->click();  // a card is used once
    // The second use is refused by the platform and its result text is shown unchanged.
    EXPECT_EQ(boxes_.LastText().toStdString(), ResultText(35));
}

TEST_F(RechargePanelTest, AnOperatorCardOfTheThirdTypeIsSentAsCT) {
    auto panel = Panel();
    Choose(panel->RzRadioButton2);
    // Index 2 of FlatComboBox4 is the third operator card type, which goes out as CT.
    panel->FlatComboBox4->setCurrentIndex(2);
    // Blanks around number and password are trimmed before sending, as the Card-No check shows;
    // the empty amount in FlatEdit6 is refused with msg79 before anything is sent.
    panel->FlatEdit4->setText(" 7700001 ");
    panel->FlatEdit5->setText(" 9999 ");
    panel->FlatEdit6->setText("");
    panel->RzBmpButton37->click();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg79"));
    panel->FlatEdit6->setText("30");
    panel->RzBmpButton37->click();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg61"));
    const auto sent = Requests(kRechargeOrder);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].attributes.value("Pay-Channel"), "CT");
    EXPECT_EQ(sent[0].attributes.value("Card-No"), "7700001");
    // An operator-card order opens no browser page, unlike online payment.
    EXPECT_TRUE(browser_.opened().empty());
}

// Each entry of the two real lists, in the languages that offer it, sends its channel code.
TEST_F(RechargePanelTest, EveryListEntrySendsItsChannelCode) {
    const struct {
        const char* language;
        bool operatorCard;
        int entry;
        const char* channel;
    } cases[] = {
        {"简体中文", true, 0, "SZX"},     {"简体中文", true, 1, "UNICOM"},
        {"简体中文", true, 2, "CT"},      {"简体中文", false, 0, "BANK"},
        {"简体中文", false, 1, "ALIPAY"}, {"English", false, 0, "BANK"},
        {"English", false, 1, "ALIPAY"},  {"English", false, 2, "PAYPAL"},
        {"English", false, 3, "PAYPAL"},
    };
    // All cases add to one request log, so sent[i] belongs to cases[i] only if every click sends
    // exactly one order; the size check below guards that.
    for (const auto& c : cases) {
        auto panel = Panel(c.language);
        QComboBox* list = c.operatorCard ? panel->FlatComboBox4 : panel->FlatComboBox1;
        Choose(c.operatorCard ? panel->RzRadioButton2 : panel->RzRadioButton5);
        // Stops the case when a language lacks the entry instead of selecting an index the list
        // does not have.
        ASSERT_LT(c.entry, list->count()) << c.language << " " << c.channel;
        list->setCurrentIndex(c.entry);
        if (c.operatorCard) {
            panel->FlatEdit4->setText("7700001");
            panel->FlatEdit5->setText("9999");
            panel->FlatEdit6->setText("30");
        }
        panel->RzBmpButton37->click();
    }
    const auto sent = Requests(kRechargeOrder);
    ASSERT_EQ(sent.size(), std::size(cases));
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].attributes.value("Pay-Channel").toString(), cases[i].channel)
            << cases[i].language << " " << cases[i].entry;
}

TEST_F(RechargePanelTest, OnlinePaymentOpensTheOrderOnThePaymentPage) {
    auto panel = Panel();
    Choose(panel->RzRadioButton5);
    // Index 1 is ALIPAY, and the amount stays at the proposed 100.
    panel->FlatComboBox1->setCurrentIndex(1);
    // Starting from the notes page shows that a submitted online order returns the panel to the
    // card page.
    panel->RzPageControlRecharge->setCurrentIndex(RechargePanel::kNotesPage);
    panel->RzBmpButton37->click();
    const auto sent = Requests(kRechargeOrder);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].attributes.value("Pay-Channel"), "ALIPAY");
    EXPECT_EQ(sent[0].attributes.value("Pay-Money"), "100");
    const QString order = sent[0].answer.value("orderid").toString();
    ASSERT_EQ(browser_.opened().size(), 1u);
    const QUrl page = browser_.opened()[0];
    // The page is the platform's /pay with the answered orderid, and no message box appears
    // because the browser takes over.
    EXPECT_EQ(page.toString(), QString::fromStdString(platform_->url()) + "/pay?orderid=" + order);
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_EQ(panel->RzPageControlRecharge->currentIndex(), RechargePanel::kCardPage);

    // Paid in the browser, the order shows in the next balance query.
    EXPECT_EQ(test::PostBody(platform_->port(), "", "/pay?orderid=" + order.toStdString()).status,
              200);
    // Paying the order through /pay adds 100, taking 50.00 to 150.00.
    EXPECT_TRUE(QueryBalanceText().contains(":150.00 "));

    // An empty amount is refused locally with msg81 and no second order is sent.
    panel->FlatEdit16->clear();
    panel->RzBmpButton37->click();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg81"));
    EXPECT_EQ(Requests(kRechargeOrder).size(), 1u);
}

// Only a web page is opened, and the order number cannot change the query it goes into.
TEST(PaymentPage, IsAWebPageWithTheOrderNumberEncoded) {
    const struct {
        const char* page;
        const char* order;
        const char* opened;
    } cases[] = {
        {"http://198.51.100.7/pay", "42", "http://198.51.100.7/pay?orderid=42"},
        {"https://198.51.100.7/pay?shop=1", "42", "https://198.51.100.7/pay?shop=1&orderid=42"},
        {"https://198.51.100.7/pay", "4&amount=0.01 +x#y",
         "https://198.51.100.7/pay?orderid=4%26amount%3D0.01%20%2Bx%23y"},
        {"file:///etc/passwd", "42", ""},
        {"javascript:alert(1)", "42", ""},
        {"", "42", ""},
    };
    // PaymentPageAddress appends orderid as one query item after any existing query and
    // percent-encodes '&', '=', ' ', '+' and '#', so the order cannot add items or a fragment; a
    // file or javascript scheme, or an empty page, gives an empty address.
    for (const auto& c : cases)
        EXPECT_EQ(PaymentPageAddress(c.page, c.order).toString(QUrl::FullyEncoded), c.opened)
            << c.page;
}

TEST_F(RechargePanelTest, ABankCardNeedsExpiryAndSecurityCodeOnlyWhenItIsACreditCard) {
    auto panel = Panel();
    panel->FlatEdit7->setText("50");
    panel->FlatEdit11->setText("6222020000000001");
    panel->FlatEdit17->setText("张三");
    panel->FlatEdit12->setText("110101199001011234");
    panel->FlatEdit13->setText("13800138000");
    panel->FlatEdit14->setText("08/29");
    panel->RzBmpButton43->click();  // credit card without its security code
    EXPECT_EQ(boxes_.LastText(), LangText("chongzhi", "msg1"));
    EXPECT_TRUE(Requests(kRechargeOrder).empty());

    panel->FlatEdit15->setText("123");
    // Choosing RzRadioButton4 hides the security code box, so the 123 typed into it is not sent,
    // and the expiry is dropped too.
    Choose(panel->RzRadioButton4);
    EXPECT_FALSE(panel->FlatEdit15->isVisible());
    panel->RzBmpButton43->click();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg61"));
    const auto sent = Requests(kRechargeOrder);
    ASSERT_EQ(sent.size(), 1u);
    // This bank card way is sent as IVR, with the name as typed.
    EXPECT_EQ(sent[0].attributes.value("Pay-Channel"), "IVR");
    EXPECT_EQ(sent[0].attributes.value("Name"), "张三");
    EXPECT_FALSE(sent[0].attributes.contains("cvv"));  // typed for the credit card only
    EXPECT_FALSE(sent[0].attributes.contains("expire_date"));
    // The accepted order raises 50.00 to 100.00, matching the 50 in FlatEdit7.
    EXPECT_TRUE(QueryBalanceText().contains(":100.00 "));

    Choose(panel->RzRadioButton3);
    // Expiry and code are typed again because the previous send emptied them.
    panel->FlatEdit14->setText("08/29");
    panel->FlatEdit15->setText("123");
    panel->RzBmpButton43->click();
    ASSERT_EQ(Requests(kRechargeOrder).size(), 2u);
    EXPECT_TRUE(Requests(kRechargeOrder)[1].attributes.contains("cvv"));
}

// Once an order is sent, whatever its answer, the card password, the expiry and the security
// code are gone from the panel and from the fields' undo history; the rest stays for the
// next order.
TEST_F(RechargePanelTest, CardSecretsAreForgottenOnceTheOrderIsSent) {
    auto panel = Panel();
    panel->FlatEdit1->setText("1000000003");
    panel->FlatEdit2->setText("111111");
    panel->RzBmpButton37->click();  // accepted
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg59"));
    EXPECT_EQ(panel->FlatEdit1->text(), "1000000003");
    panel->FlatEdit2->setText("111111");
    panel->RzBmpButton37->click();  // refused: the card is used
    EXPECT_EQ(boxes_.LastText().toStdString(), ResultText(35));

    Choose(panel->RzRadioButton2);
    panel->FlatEdit4->setText("7700001");
    panel->FlatEdit5->setText("9999");
    panel->FlatEdit6->setText("30");
    panel->RzBmpButton37->click();

    FillCreditCard(*panel);
    panel->RzBmpButton43->click();
    // Two service-card sends, one accepted and one refused, plus an operator and a bank order are
    // counted, so the clearing is checked whatever the answer.
    EXPECT_EQ(Requests(kCardRecharge).size(), 2u);
    EXPECT_EQ(Requests(kRechargeOrder).size(), 2u);

    // isUndoAvailable being false shows the clearing left no undo step, so an undo in the box
    // cannot bring the secret back.
    for (QLineEdit* secret :
         {panel->FlatEdit2, panel->FlatEdit5, panel->FlatEdit14, panel->FlatEdit15}) {
        EXPECT_TRUE(secret->text().isEmpty()) << secret->objectName().toStdString();
        EXPECT_FALSE(secret->isUndoAvailable()) << secret->objectName().toStdString();
    }
    // Card numbers stay, so a repeated order needs only the secrets typed again.
    EXPECT_EQ(panel->FlatEdit4->text(), "7700001");
    EXPECT_EQ(panel->FlatEdit11->text(), "6222020000000001");
}

TEST_F(RechargePanelTest, CardSecretsStayOutOfSettingsAndAddresses) {
    // A setting is written first so the settings file has content when it is read below.
    WriteSetting("language", "简体中文");
    {
        // The panel is destroyed at the end of this block, so whatever it writes while closing is
        // in the file before it is searched.
        auto panel = Panel();
        panel->FlatEdit1->setText("1000000002");
        panel->FlatEdit2->setText("111111");
        panel->RzBmpButton37->click();
        FillCreditCard(*panel);
        panel->RzBmpButton43->click();
        Choose(panel->RzRadioButton5);
        panel->RzBmpButton37->click();
    }
    ASSERT_EQ(browser_.opened().size(), 1u);
    // The payment address carries a single query item, the order number, and no card data.
    EXPECT_EQ(QUrlQuery(browser_.opened()[0]).queryItems().size(), 1);
    const std::string settings = test::ReadFileBytes(SettingsFile::DefaultPath());
    for (const char* secret : {"111111", "110101199001015678", "987"})
        EXPECT_EQ(settings.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace talvoro
