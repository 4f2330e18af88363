/*
 * Builds the recharge panel as a tab widget with a card page, a bank page and a read-only notes
 * page, added in the order of the Page enum. The card page offers three exclusive ways: a service
 * card, an operator card or online payment. Radio clicks enable only the chosen way's fields, and
 * the confirm button sends one platform request for that way. The bank page sends a card payment.
 * refreshLanguage fills texts and lists and then calls ApplyLanguageLayout, which outside
 * Simplified Chinese hides the operator card and the bank tab; secret fields are emptied after
 * each request.
 */
#include "account/recharge_panel.h"

#include <QUrl>
#include <QVBoxLayout>

#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/language_names.h"
#include "protocol/result_text.h"
#include "shell/browser.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

using enum TextRole;

// One language key can label several widgets: edt6 serves all three amount fields, and bmpt37
// serves both confirm buttons.
constexpr TextBinding kRechargeTexts[] = {
    {{"main", "rad1"}, "RzRadioButton1"},
    {{"main", "rad2"}, "RzRadioButton2"},
    {{"main", "rad3"}, "RzRadioButton3"},
    {{"main", "rad4"}, "RzRadioButton4"},
    {{"main", "rad5"}, "RzRadioButton5"},
    {{"main", "edt1"}, "FlatEdit1", FieldLabel},
    {{"main", "edt1"}, "FlatEdit4", FieldLabel},
    {{"main", "edt2"}, "FlatEdit2", FieldLabel},
    {{"main", "edt2"}, "FlatEdit5", FieldLabel},
    {{"main", "edt6"}, "FlatEdit6", FieldLabel},
    {{"main", "edt6"}, "FlatEdit16", FieldLabel},
    {{"main", "edt6"}, "FlatEdit7", FieldLabel},
    {{"main", "edt11"}, "FlatEdit11", FieldLabel},
    {{"main", "edt12"}, "FlatEdit12", FieldLabel},
    {{"main", "edt13"}, "FlatEdit13", FieldLabel},
    {{"main", "edt14"}, "FlatEdit14", FieldLabel},
    {{"main", "edt15"}, "FlatEdit15", FieldLabel},
    {{"main", "edt17"}, "FlatEdit17", FieldLabel},
    {{"main", "noteexpire"}, "RzLabelexpire"},
    {{"main", "notecvv"}, "RzLabelcvv"},
    {{"main", "lab4"}, "RzLabel4"},
    {{"main", "lab4"}, "RzLabel1"},
    {{"main", "lab8"}, "RzLabel8"},
    {{"main", "ulab1"}, "RzURLLabel1"},
    {{"main", "ulab1"}, "RzURLLabel2"},
    {{"main", "bmpt37"}, "RzBmpButton37"},
    {{"main", "bmpt37"}, "RzBmpButton43"},
};

// Listed in the order of FlatComboBox4's items, which is also the index order that
// OperatorCardChannel maps.
constexpr LangKey kCardTypes[] = {{"main", "comboit1"}, {"main", "comboit2"}, {"main", "comboit3"}};
// Four channel names. refreshLanguage lists only the first two in Simplified Chinese, and their
// positions are the ones OnlinePaymentChannel maps.
constexpr LangKey kPaymentChannels[] = {
    {"main", "comboit5"}, {"main", "comboit6"}, {"main", "comboit7"}, {"main", "comboit8"}};

// Rows of the card page, laid out for the narrow content area of the main window: the
// operator card's choice row, and the online rows below the operator card in Simplified
// Chinese. Each choice row is followed by its list row and its amount row.
constexpr int kOperatorRow = 82;
// The operator block takes five rows from 82 in steps of 26: choice 82, list 108, amount 134, card
// number 160 and password 186. The online block therefore starts at 82 + 5 × 26 = 212.
constexpr int kOnlineRow = 212;
constexpr int kRowStep = 26;
// AddField puts each caption 74 units left of its field, so with fields at 78 the caption spans 4
// to 74.
constexpr int kFieldLeft = 78;

// Untrimmed text, used only for the service card's number and password.
std::string Text(const QLineEdit* field) {
    return field->text().toStdString();
}

std::string Trimmed(const QLineEdit* field) {
    return field->text().trimmed().toStdString();
}

// Empties fields that held a card secret once it has been sent. Setting the text, unlike
// clear(), also drops the undo history, so the secret cannot be brought back with Ctrl+Z.
void Forget(std::initializer_list<QLineEdit*> fields) {
    for (QLineEdit* field : fields)
        field->setText(QString());
}

// Read from ClientState on each call, so the result follows a language switch without any cached
// flag.
bool Simplified() {
    return LanguageOf(ClientState.language) == Language::SimplifiedChinese;
}

}  // namespace

// Any index outside 0 to 2 gives an empty channel, for example -1 when the combo box has no
// current item.
std::string OperatorCardChannel(int cardType) {
    static const char* const kChannels[] = {"SZX", "UNICOM", "CT"};
    return cardType >= 0 && cardType < 3 ? kChannels[cardType] : "";
}

// Entries 2 and 3 both give PAYPAL; they are listed only outside Simplified Chinese, where four
// channels are shown. Any other position gives an empty channel.
std::string OnlinePaymentChannel(int entry) {
    switch (entry) {
        case 0:
            return "BANK";
        case 1:
            return "ALIPAY";
        case 2:
        case 3:
            return "PAYPAL";
        default:
            return "";
    }
}

// The order number is percent-encoded before it is joined, so an & or = in it cannot split the
// query. It is added after any query the page already has: for a page with query a=1 and order "7
// 8", the query becomes a=1&orderid=7%208.
QUrl PaymentPageAddress(const std::string& page, const std::string& orderId) {
    QUrl address = WebAddress(QString::fromStdString(page));
    // An empty address is returned unchanged, and PayOnline takes it to mean there is no page to
    // open.
    if (address.isEmpty()) return address;
    const QString order =
        "orderid=" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(orderId)));
    const QString query = address.query(QUrl::FullyEncoded);
    address.setQuery(query.isEmpty() ? order : query + "&" + order, QUrl::StrictMode);
    return address;
}

// The panel starts hidden. The tabs are added in Page order, so kCardPage, kBankPage and
// kNotesPage are their indices.
RechargePanel::RechargePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("FlatPanelRecharge");
    hide();
    // Made at the panel's current rect; resizeEvent keeps it filling the panel afterwards.
    RzPageControlRecharge = Make<QTabWidget>(this, "RzPageControlRecharge", rect());
    TabSheet11 = Make<QWidget>(RzPageControlRecharge, "TabSheet11", {});
    TabSheet12 = Make<QWidget>(RzPageControlRecharge, "TabSheet12", {});
    TabSheet13 = Make<QWidget>(RzPageControlRecharge, "TabSheet13", {});
    RzPageControlRecharge->addTab(TabSheet11, "卡充值");
    RzPageControlRecharge->addTab(TabSheet12, "银行充值");
    RzPageControlRecharge->addTab(TabSheet13, "充值说明");
    // Both pages must exist before the connections below, because those use the widget pointers
    // the pages set.
    CreateCardPage();
    CreateBankPage();
    RzMemo2 = Make<QPlainTextEdit>(TabSheet13, "RzMemo2", {});
    auto* notesLayout = new QVBoxLayout(TabSheet13);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    notesLayout->addWidget(RzMemo2);
    RzMemo2->setReadOnly(true);

    // All five choices on both tabs run RzRadioButton1Click, which reads every radio state at
    // once. The radios on each page exclude each other because they share a parent.
    for (QRadioButton* choice :
         {RzRadioButton1, RzRadioButton2, RzRadioButton5, RzRadioButton3, RzRadioButton4})
        connect(choice, &QRadioButton::clicked, this, &RechargePanel::RzRadioButton1Click);
    // activated fires only when the user picks an entry, not when refreshLanguage sets the index,
    // so relabelling does not clear the typed fields.
    for (QComboBox* list : {FlatComboBox4, FlatComboBox1})
        connect(list, &QComboBox::activated, this, &RechargePanel::FlatComboBox4Change);
    connect(RzBmpButton37, &QPushButton::clicked, this, &RechargePanel::RzButton1Click);
    connect(RzBmpButton43, &QPushButton::clicked, this, &RechargePanel::RzBmpButton43Click);
    for (QPushButton* link : {RzURLLabel1, RzURLLabel2})
        connect(link, &QPushButton::clicked, this, [] {
            OpenInBrowser(QUrl(QString::fromStdString(OperatorWebSite()) + "/cards.htm"));
        });
    // Applies the enabled and visible states of the default choices, the service card and the
    // credit card, before any click.
    RzRadioButton1Click();
}

void RechargePanel::CreateCardPage() {
    QWidget* page = TabSheet11;
    RzRadioButton1 = Make<QRadioButton>(page, "RzRadioButton1", "Talvoro充值卡", {4, 4, 190, 22});
    RzRadioButton1->setChecked(true);
    FlatEdit1 = AddField(page, "FlatEdit1", "卡号：", {kFieldLeft, 28, 110, 24});
    FlatEdit2 = AddField(page, "FlatEdit2", "密码：", {kFieldLeft, 54, 110, 24});
    FlatEdit2->setEchoMode(QLineEdit::Password);

    RzRadioButton2 =
        Make<QRadioButton>(page, "RzRadioButton2", "其他充值卡", {4, kOperatorRow, 190, 22});
    // With kOperatorRow 82 and kRowStep 26, the list goes at 108, the amount at 134, the number at
    // 160 and the password at 186.
    FlatComboBox4 = Make<QComboBox>(page, "FlatComboBox4", {20, kOperatorRow + kRowStep, 168, 24});
    FlatComboBox4->addItems({"神州行充值卡", "联通充值卡", "电信充值卡"});
    FlatEdit6 =
        AddField(page, "FlatEdit6", "金额：", {kFieldLeft, kOperatorRow + 2 * kRowStep, 70, 24});
    RzLabel4 = Make<QLabel>(page, "RzLabel4", "元", {152, kOperatorRow + 2 * kRowStep + 2, 40, 20});
    FlatEdit4 =
        AddField(page, "FlatEdit4", "卡号：", {kFieldLeft, kOperatorRow + 3 * kRowStep, 110, 24});
    FlatEdit5 =
        AddField(page, "FlatEdit5", "密码：", {kFieldLeft, kOperatorRow + 4 * kRowStep, 110, 24});
    FlatEdit5->setEchoMode(QLineEdit::Password);

    RzRadioButton5 = Make<QRadioButton>(page, "RzRadioButton5", "支付宝", {4, kOnlineRow, 190, 22});
    // Made without geometry; PlaceOnlineRows positions these widgets and the amount caption, here
    // and on every language change.
    FlatComboBox1 = Make<QComboBox>(page, "FlatComboBox1", {});
    FlatEdit16 = AddField(page, "FlatEdit16", "金额：", {});
    RzLabel1 = Make<QLabel>(page, "RzLabel1", "元", {});
    PlaceOnlineRows(kOnlineRow);

    RzURLLabel1 = AddLink(page, "RzURLLabel1", {4, 294, 100, 24});
    RzBmpButton37 = Make<QPushButton>(page, "RzBmpButton37", "确定", {112, 292, 76, 28});
}

void RechargePanel::CreateBankPage() {
    QWidget* page = TabSheet12;
    RzRadioButton3 = Make<QRadioButton>(page, "RzRadioButton3", "信用卡", {4, 4, 92, 22});
    RzRadioButton3->setChecked(true);
    RzRadioButton4 = Make<QRadioButton>(page, "RzRadioButton4", "借记卡", {98, 4, 92, 22});
    FlatEdit7 = AddField(page, "FlatEdit7", "金额", {kFieldLeft, 30, 70, 24});
    // Length limits on this page: amount 6 characters, ID card 18, mobile 12, expiry 5 as in
    // 08/15, and security code 3.
    FlatEdit7->setMaxLength(6);
    Make<QLabel>(page, "RzLabel8", "元", {152, 32, 40, 20});
    FlatEdit11 = AddField(page, "FlatEdit11", "卡号", {kFieldLeft, 56, 110, 24});
    FlatEdit17 = AddField(page, "FlatEdit17", "姓名", {kFieldLeft, 82, 110, 24});
    FlatEdit12 = AddField(page, "FlatEdit12", "身份证", {kFieldLeft, 108, 110, 24});
    FlatEdit12->setMaxLength(18);
    FlatEdit13 = AddField(page, "FlatEdit13", "手机号", {kFieldLeft, 134, 110, 24});
    FlatEdit13->setMaxLength(12);
    FlatEdit14 = AddField(page, "FlatEdit14", "有效期", {kFieldLeft, 160, 60, 24});
    FlatEdit14->setMaxLength(5);
    RzLabelexpire = Make<QLabel>(page, "RzLabelexpire", "月/年，如 08/15", {8, 185, 184, 18});
    FlatEdit15 = AddField(page, "FlatEdit15", "效验码", {kFieldLeft, 206, 60, 24});
    FlatEdit15->setMaxLength(3);
    FlatEdit15->setEchoMode(QLineEdit::Password);
    RzLabelcvv = Make<QLabel>(page, "RzLabelcvv", "卡背面签名栏末三位数字", {8, 231, 184, 32});
    // Both notes wrap, sit top-aligned in grey under their fields, and are shown only for a credit
    // card by RzRadioButton1Click.
    for (QLabel* note : {RzLabelexpire, RzLabelcvv}) {
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        note->setStyleSheet("color: gray;");
    }
    RzURLLabel2 = AddLink(page, "RzURLLabel2", {4, 272, 100, 24});
    RzBmpButton43 = Make<QPushButton>(page, "RzBmpButton43", "确定", {112, 270, 76, 28});
}

// The caption gets no object name, and LabelOf later finds it through its buddy link. Its rect is
// 74 units left of the field and 2 units lower, 70 wide, and is passed through Scaled.
QLineEdit* RechargePanel::AddField(QWidget* page, const char* name, const QString& label,
                                   QRect geometry) {
    auto* field = Make<QLineEdit>(page, name, geometry);
    auto* caption = new QLabel(label, page);
    caption->setBuddy(field);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setGeometry(Scaled(QRect(geometry.x() - 74, geometry.y() + 2, 70, 20)));
    return field;
}

QPushButton* RechargePanel::AddLink(QWidget* page, const char* name, QRect geometry) {
    auto* link = Make<QPushButton>(page, name, "官网充值", geometry);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(
        "QPushButton { border: none; color: rgb(0, 102, 204); text-decoration: underline; "
        "text-align: left; }");
    return link;
}

// Searches only the direct children of the field's parent, which is where AddField put the
// caption. Returns null when no label has the field as buddy, so the callers that use the result
// need fields made by AddField.
QLabel* RechargePanel::LabelOf(QWidget* field) const {
    for (QLabel* label : field->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == field) return label;
    return nullptr;
}

// For y = 82, the channel list goes to 108, the amount field to 134, and both the amount caption
// (at x 4) and the unit label to 136.
void RechargePanel::PlaceOnlineRows(int y) {
    RzRadioButton5->move(Scaled(QPoint(4, y)));
    FlatComboBox1->setGeometry(Scaled(QRect(20, y + kRowStep, 168, 24)));
    FlatEdit16->setGeometry(Scaled(QRect(kFieldLeft, y + 2 * kRowStep, 70, 24)));
    LabelOf(FlatEdit16)->move(Scaled(QPoint(kFieldLeft - 74, y + 2 * kRowStep + 2)));
    RzLabel1->setGeometry(Scaled(QRect(152, y + 2 * kRowStep + 2, 40, 20)));
}

void RechargePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RzPageControlRecharge->setGeometry(rect());
}

// Relabels the widgets, then rebuilds both lists and resets each to its first entry. It fills the
// notes memo through LoadLangText and, last, reapplies the layout that depends on the language.
void RechargePanel::refreshLanguage() {
    ApplyTexts(this, kRechargeTexts);
    // The operator card cannot be chosen outside Simplified Chinese; ApplyLanguageLayout also
    // hides it there.
    RzRadioButton2->setEnabled(Simplified());
    for (int i = 0; i < 3 && i < FlatComboBox4->count(); ++i)
        FlatComboBox4->setItemText(i, LangText(kCardTypes[i]));
    FlatComboBox4->setCurrentIndex(0);
    // Cleared and refilled because its length depends on the language: 2 entries in Simplified
    // Chinese and 4 elsewhere.
    FlatComboBox1->clear();
    for (int i = 0; i < (Simplified() ? 2 : 4); ++i)
        FlatComboBox1->addItem(LangText(kPaymentChannels[i]));
    FlatComboBox1->setCurrentIndex(0);
    LoadLangText(RzMemo2, ".txt");
    ApplyLanguageLayout();
}

void RechargePanel::ApplyLanguageLayout() {
    const bool simplified = Simplified();
    // The captions are found through LabelOf, so these fields must keep the buddy labels that
    // AddField gave them.
    for (QWidget* operatorCard : std::initializer_list<QWidget*>{
             RzRadioButton2, FlatComboBox4, FlatEdit4, FlatEdit5, FlatEdit6, RzLabel4,
             LabelOf(FlatEdit4), LabelOf(FlatEdit5), LabelOf(FlatEdit6)})
        operatorCard->setVisible(simplified);
    // Outside Simplified Chinese the online rows move up to 82, into the space of the hidden
    // operator card.
    PlaceOnlineRows(simplified ? kOnlineRow : kOperatorRow);
    RzPageControlRecharge->setTabVisible(kBankPage, simplified);
    // In Simplified Chinese every way is offered, so no choice or tab needs resetting.
    if (simplified) return;
    // A way that is no longer offered cannot stay chosen.
    if (RzRadioButton2->isChecked()) {
        RzRadioButton1->setChecked(true);
        RzRadioButton1Click();
    }
    // The bank tab was hidden above, so a panel left on it moves to the card page.
    if (RzPageControlRecharge->currentIndex() == kBankPage)
        RzPageControlRecharge->setCurrentIndex(kCardPage);
}

// Reads all five radio states at once, so this one slot serves every choice on both tabs. Fields
// of the ways not chosen are disabled, and the expiry and security-code rows show only for a
// credit card. Any click empties the numbers and passwords of both card ways.
void RechargePanel::RzRadioButton1Click() {
    const bool serviceCard = RzRadioButton1->isChecked();
    const bool operatorCard = RzRadioButton2->isChecked();
    const bool online = RzRadioButton5->isChecked();
    for (QWidget* field : {FlatEdit1, FlatEdit2})
        field->setEnabled(serviceCard);
    for (QWidget* field :
         std::initializer_list<QWidget*>{FlatComboBox4, FlatEdit4, FlatEdit5, FlatEdit6})
        field->setEnabled(operatorCard);
    for (QWidget* field : std::initializer_list<QWidget*>{FlatComboBox1, FlatEdit16})
        field->setEnabled(online);

    const bool credit = RzRadioButton3->isChecked();
    for (QWidget* creditOnly :
         {static_cast<QWidget*>(FlatEdit14), static_cast<QWidget*>(FlatEdit15),
          static_cast<QWidget*>(RzLabelexpire), static_cast<QWidget*>(RzLabelcvv),
          static_cast<QWidget*>(LabelOf(FlatEdit14)), static_cast<QWidget*>(LabelOf(FlatEdit15))})
        creditOnly->setVisible(credit);

    for (QLineEdit* field : {FlatEdit1, FlatEdit2, FlatEdit4, FlatEdit5})
        field->clear();
    // Choosing online payment with no amount typed proposes an amount of 100.
    if (online && FlatEdit16->text().trimmed().isEmpty())
        FlatEdit16->setText("100");
    else
        FlatEdit16->clear();
}

void RechargePanel::ForgetAccount() {
    // findChildren searches all descendants, so fields on every tab are emptied, including the
    // bank page's name, ID card and mobile.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        field->clear();
    // Restores the enabled states and the amount default for the choices that stay checked.
    RzRadioButton1Click();
}

void RechargePanel::FlatComboBox4Change() {
    // A different card type makes the number, password and amount typed for the previous type
    // invalid.
    for (QLineEdit* field : {FlatEdit4, FlatEdit5, FlatEdit6})
        field->clear();
}

// With none of the three card-page choices checked, the click does nothing.
void RechargePanel::RzButton1Click() {
    if (RzRadioButton1->isChecked())
        RechargeServiceCard();
    else if (RzRadioButton2->isChecked())
        OrderOperatorCard();
    else if (RzRadioButton5->isChecked())
        PayOnline();
}

void RechargePanel::RechargeServiceCard() {
    // The check trims the fields, but the number and password are sent as typed.
    if (Trimmed(FlatEdit1).empty() || Trimmed(FlatEdit2).empty())
        return ShowMessage(LangText("main", "msg78"));
    const std::string message =
        CmdCardRecharge(ClientState.account, Text(FlatEdit1), Text(FlatEdit2));
    // The card password is emptied whatever the reply; the card number stays for another try.
    Forget({FlatEdit2});
    // On failure the platform's own reply text is shown.
    ShowMessage(IsSuccess(message) ? LangText("main", "msg59") : QString::fromStdString(message));
    RzPageControlRecharge->setCurrentIndex(kCardPage);
}

void RechargePanel::OrderOperatorCard() {
    if (Trimmed(FlatEdit4).empty() || Trimmed(FlatEdit5).empty() || Trimmed(FlatEdit6).empty())
        return ShowMessage(LangText("main", "msg79"));
    std::string page, orderId;
    // The request also fills page and orderId, which are not used for an operator card.
    const std::string message = CmdRechargeOrder(
        ClientState.account, Trimmed(FlatEdit4), Trimmed(FlatEdit5), Trimmed(FlatEdit6),
        OperatorCardChannel(FlatComboBox4->currentIndex()), page, orderId);
    // The operator card's password is emptied whatever the reply, while the number and amount
    // stay.
    Forget({FlatEdit5});
    ShowMessage(IsSuccess(message) ? LangText("main", "msg61") : QString::fromStdString(message));
    RzPageControlRecharge->setCurrentIndex(kCardPage);
}

void RechargePanel::PayOnline() {
    if (FlatEdit16->text().isEmpty()) return ShowMessage(LangText("main", "msg81"));
    std::string page, orderId;
    const std::string message =
        CmdRechargeOrder(ClientState.account, "", "", Trimmed(FlatEdit16),
                         OnlinePaymentChannel(FlatComboBox1->currentIndex()), page, orderId);
    // The browser opens whenever the reply gives a usable http or https page, before the success
    // check. The failure text follows when the reply is not a success.
    if (const QUrl address = PaymentPageAddress(page, orderId); !address.isEmpty())
        OpenInBrowser(address);
    if (!IsSuccess(message)) ShowMessage(QString::fromStdString(message));
    RzPageControlRecharge->setCurrentIndex(kCardPage);
}

// Bank payment: the credit or debit choice decides whether the expiry and security code are
// required and sent.
void RechargePanel::RzBmpButton43Click() {
    const bool credit = RzRadioButton3->isChecked();
    const std::string number = Trimmed(FlatEdit11), amount = Trimmed(FlatEdit7),
                      idCard = Trimmed(FlatEdit12), mobile = Trimmed(FlatEdit13),
                      name = Trimmed(FlatEdit17);
    // Expiry and security code belong to credit cards only; a debit payment never carries
    // what was typed while the credit card was chosen.
    const std::string expiry = credit ? Trimmed(FlatEdit14) : "";
    const std::string cvv = credit ? Trimmed(FlatEdit15) : "";
    // Number, amount, ID card, mobile and name are required for both card kinds; expiry and
    // security code are required only for credit.
    if (number.empty() || amount.empty() || idCard.empty() || mobile.empty() || name.empty() ||
        (credit && (expiry.empty() || cvv.empty())))
        return ShowMessage(LangText("chongzhi", "msg1"));
    // The second place always gets an empty string from here.
    const std::string message =
        CmdCardPayment(ClientState.account, number, "", amount, name, idCard, mobile, expiry, cvv);
    // Expiry and security code are emptied after sending, whatever the reply; the other bank
    // fields stay.
    Forget({FlatEdit14, FlatEdit15});
    ShowMessage(IsSuccess(message) ? LangText("main", "msg61") : QString::fromStdString(message));
}

}  // namespace talvoro
