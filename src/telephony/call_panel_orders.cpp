// The pages of the call panel whose calls and messages the platform carries out: the
// callback page (built, never shown), the conference page and the SMS page; the find
// buttons beside their number boxes; and the hand-over of numbers from other panels.
#include <QAbstractItemView>
#include <QKeyEvent>
#include <chrono>

#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/controls.h"
#include "shell/icons.h"
#include "shell/key_filter.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"
#include "shell/remembered_list.h"
#include "telephony/call_panel.h"

namespace talvoro {
namespace {

// The most numbers RzBmpButton28Click lets into the member list; DialConference fills the list
// without this cap.
constexpr int kMaxMembers = 10;
// Characters allowed in the SMS recipient field, commas and spaces included.
constexpr int kMaxRecipientsLength = 128;
// The least time between two conference orders the platform accepted, measured from
// ClientState.lastConferenceTime.
constexpr auto kConferenceInterval = std::chrono::seconds(10);
// Stored as the "tag" property of the two callback boxes; FlatComboBox2KeyDown reads it to pick
// which remembered list a Delete edits.
constexpr int kOwnNumberTag = 20;
constexpr int kCalledNumberTag = 21;

// Each entry names a language section and key and the object whose text, accessible name or hint
// (by its role) takes it; the same FindContact hint goes to all four find buttons.
constexpr TextBinding kOrderTexts[] = {
    {{"main", "bmptbackcall"}, "RzBmpButtonBackCall"},
    {{"main", "lab27"}, "RzLabel27"},
    {{"main", "bmptconfcall"}, "RzBmpButtonConfCall"},
    {{"main", "bmptsendsms"}, "RzBmpButtonSendSms"},
    {{"access", "DialNumber"}, "FlatComboBoxCalledID", TextRole::Name},
    {{"access", "FindContact"}, "RzBmpButtonAddressFind", TextRole::Hint},
    {{"access", "FindContact"}, "RzBmpButtonAddressFind2", TextRole::Hint},
    {{"access", "FindContact"}, "RzBmpButtonAddressFind3", TextRole::Hint},
    {{"access", "FindContact"}, "RzBmpButton26", TextRole::Hint},
    {{"access", "ClearDigit"}, "RzBmpButtonNumClear", TextRole::Hint},
    {{"access", "MicVolume"}, "RzTrackBarMicVolume", TextRole::Name},
    {{"access", "SndVolume"}, "RzTrackBarSndVolume", TextRole::Name},
    {{"access", "ConferenceNumber"}, "FlatEdit3", TextRole::Name},
    {{"access", "Members"}, "RzCheckList1", TextRole::Name},
};

// Wraps the text within `at` and starts it at the top left, so a long note fills downward.
QLabel* WrappedLabel(QWidget* page, const char* name, const QString& text, const QRect& at) {
    auto* label = Make<QLabel>(page, name, text, at);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The notes under the controls are long in some languages: a smaller type keeps them
// within the page. It grows with a larger font, rounded down, since the longest notes just
// fill their place.
QLabel* NoteLabel(QWidget* page, const char* name, const QString& text, const QRect& at) {
    QLabel* label = WrappedLabel(page, name, text, at);
    QFont font = label->font();
    // 11 px times DesignScale, truncated by the cast: a scale of 1.5 gives 16 px, 1.3 gives 14.
    font.setPixelSize(static_cast<int>(11 * DesignScale()));
    label->setFont(font);
    return label;
}

// An unnamed label tied to `field` by setBuddy, so its mnemonic moves the focus to the field.
QLabel* BuddyLabel(QWidget* page, QWidget* field, const QString& text, const QRect& at) {
    auto* label = WrappedLabel(page, "", text, at);
    label->setBuddy(field);
    return label;
}

// The command functions take std::string; QString::toStdString gives UTF-8.
std::string Utf8(const QString& text) {
    return text.toStdString();
}

// The members' texts in row order; the conference order joins them with commas.
QStringList Members(const QListWidget* list) {
    QStringList members;
    for (int i = 0; i < list->count(); ++i)
        members << list->item(i)->text();
    return members;
}

// Added checkable and unchecked, so ticking a member later fires itemChanged and
// RzCheckList1Change.
void AddMember(QListWidget* list, const QString& number) {
    auto* item = new QListWidgetItem(number);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list->addItem(item);
}

}  // namespace

// Needs TabSheetCallback, TabSheetConference and TabSheetSms already created, since each page
// builds into its sheet.
void CallPanel::CreateOrderPages() {
    CreateCallbackPage();
    CreateConferencePage();
    CreateSmsPage();
}

// The button reports its own object name when clicked, and FillFoundNumber matches on that name,
// so `name` decides which box the picked number fills.
QToolButton* CallPanel::MakeFindButton(QWidget* page, const char* name, const QRect& geometry) {
    auto* button = MakePictureButton(page, name, "contacts", geometry);
    connect(button, &QToolButton::clicked, this,
            [this, button] { RzBmpButtonAddressFind2Click(button); });
    return button;
}

void CallPanel::CreateCallbackPage() {
    QWidget* page = TabSheetCallback;
    FlatComboBox2 = MakeEditableCombo(page, "FlatComboBox2", {5, 30, 150, 22});
    FlatComboBox3 = MakeEditableCombo(page, "FlatComboBox3", {5, 80, 150, 22});
    BuddyLabel(page, FlatComboBox2, "请输入您的电话号码 （主叫号码）", {5, 4, 185, 24});
    BuddyLabel(page, FlatComboBox3, "请输入对方的电话号码 （被叫号码）", {5, 54, 185, 24});
    RzBmpButton26 = MakeFindButton(page, "RzBmpButton26", {160, 80, 24, 22});
    RzBmpButtonBackCall = Make<QToolButton>(page, "RzBmpButtonBackCall", "回拨", {5, 112, 80, 26});
    RzLabel15 = Make<QLabel>(page, "RzLabel15", "欢迎使用Talvoro", {5, 146, 185, 20});
    RzLabel27 = NoteLabel(
        page, "RzLabel27",
        "回拨相当于系统呼叫两个号码，您的手机会先响铃，接听后对方手机再响，话费从您的账号中扣除。",
        {5, 172, 185, 90});
    // Read back by FlatComboBox2KeyDown: 20 picks "RmobileList", anything else "RemobileList".
    FlatComboBox2->setProperty("tag", kOwnNumberTag);
    FlatComboBox3->setProperty("tag", kCalledNumberTag);
    for (QComboBox* box : {FlatComboBox2, FlatComboBox3})
        OnKeyPress(box->view(), [this, box](QKeyEvent* key) {
            if (key->key() != Qt::Key_Delete) return false;
            FlatComboBox2KeyDown(box, key->key());
            return true;
        });
    connect(RzBmpButtonBackCall, &QToolButton::clicked, this, &CallPanel::RzBmpButtonBackCallClick);
}

void CallPanel::CreateConferencePage() {
    QWidget* page = TabSheetConference;
    FlatEdit3 = Make<QLineEdit>(page, "FlatEdit3", {5, 9, 126, 22});
    RzBmpButtonAddressFind2 = MakeFindButton(page, "RzBmpButtonAddressFind2", {134, 9, 24, 22});
    RzBmpButton28 = Make<QToolButton>(page, "RzBmpButton28", "添加", {160, 9, 34, 22});
    RzCheckList1 = Make<QListWidget>(page, "RzCheckList1", {5, 38, 189, 140});
    RzBmpButtonConfCall =
        Make<QToolButton>(page, "RzBmpButtonConfCall", "会议拨打", {5, 184, 80, 26});
    RzLabel10 = NoteLabel(page, "RzLabel10",
                          "点击会议拨打，依次在窗口中输入需要参加会议的号码，也可以从联系人中"
                          "导入，最多可以添加10个",
                          {5, 214, 189, 86});
    connect(RzBmpButton28, &QToolButton::clicked, this, &CallPanel::RzBmpButton28Click);
    connect(RzCheckList1, &QListWidget::itemChanged, this, &CallPanel::RzCheckList1Change);
    connect(RzBmpButtonConfCall, &QToolButton::clicked, this, &CallPanel::RzBmpButtonConfCallClick);
}

void CallPanel::CreateSmsPage() {
    QWidget* page = TabSheetSms;
    RzLabelSms10 = Make<QLabel>(page, "RzLabelSms10", "接收人的手机号码", {5, 2, 185, 18});
    FlatEditCallees = Make<QLineEdit>(page, "FlatEditCallees", {5, 20, 153, 22});
    FlatEditCallees->setMaxLength(kMaxRecipientsLength);
    RzBmpButtonAddressFind3 = MakeFindButton(page, "RzBmpButtonAddressFind3", {162, 20, 24, 22});
    RzLabelSms11 = NoteLabel(page, "RzLabelSms11",
                             "提示：单发短信请直接输入手机号码；国际号码请输入国家代码+手机号"
                             "码，如：705 13988888888；群发短信手机号码间输入英文逗号即可，最"
                             "多可发送10人。",
                             {5, 44, 189, 118});
    RzLabelSms12 = Make<QLabel>(page, "RzLabelSms12", "短信内容", {5, 162, 185, 18});
    RzMemoSms = Make<QPlainTextEdit>(page, "RzMemoSms", {5, 180, 189, 38});
    RzLabelSms10->setBuddy(FlatEditCallees);
    RzLabelSms12->setBuddy(RzMemoSms);
    RzBmpButtonSendSms = Make<QToolButton>(page, "RzBmpButtonSendSms", "发送", {5, 222, 80, 24});
    RzLabelSms13 =
        NoteLabel(page, "RzLabelSms13",
                  "国内每条短信扣取0.12元；国际每条短信扣取0.5美元，费用从Talvoro账号中扣取！",
                  {5, 248, 189, 54});
    AcceptOnly(FlatEditCallees, "0123456789, ");
    connect(RzBmpButtonSendSms, &QToolButton::clicked, this, &CallPanel::RzBmpButtonSendSmsClick);
}

void CallPanel::refreshLanguage() {
    ApplyTexts(this, kOrderTexts);
    SetHintWithKeys(RzBmpButtonSipCall, LangText("sip", "CallButton"), CallKeys());
    SetHintWithKeys(RzBmpButtonSipHang, LangText("sip", "HangButton"), HangKeys());
}

// The own number is not sent: the platform rings the account's own phone. It is kept in
// the history and the call log only.
void CallPanel::RzBmpButtonBackCallClick() {
    const QString own = FlatComboBox2->currentText();
    const QString called = FlatComboBox3->currentText();
    // A blank or whitespace-only box stops here, before anything is remembered or sent.
    if (own.trimmed().isEmpty() || called.trimmed().isEmpty()) {
        ShowMessage(LangText("main", "msg83"));
        return;
    }
    // Both numbers are remembered before the order goes out, so they stay in the history even when
    // the platform refuses.
    AddToHistory(FlatComboBox2, "RmobileList");
    AddToHistory(FlatComboBox3, "RemobileList");
    RzLabel15->setText(LangText("main", "msg44"));
    // Only the called number and the account's credentials go to the platform.
    const std::string result = CmdCallback(ClientState.account, ClientState.password, Utf8(called));
    if (!IsSuccess(result)) {
        ShowMessage(LangText("main", "msg46") + "\r\n");
        return;
    }
    // Only on success: logged as "CALLBACK", kind 4 reported, and the called box emptied while the
    // own number stays.
    emit callLogged("CALLBACK", own, called);
    emit callsTypeChanged(4);
    ShowMessage(LangText("main", "msg45"));
    FlatComboBox3->setEditText({});
}

// Delete in the open drop-down of a callback box forgets the highlighted number.
void CallPanel::FlatComboBox2KeyDown(QComboBox* box, int key) {
    // Row -1 when nothing is highlighted, which returns below.
    const int row = box->view()->currentIndex().row();
    if (key != Qt::Key_Delete || row < 0) return;
    // Removes that row from the box and from the remembered list its tag picks.
    RemoveFromHistory(box, box->property("tag") == kOwnNumberTag ? "RmobileList" : "RemobileList",
                      row);
}

// The entry field empties whether or not the number was taken: the list holds at most ten
// numbers, each once as typed.
void CallPanel::RzBmpButton28Click() {
    const QString number = FlatEdit3->text();
    if (number.trimmed().isEmpty()) return;
    // Duplicates are matched by exact text, so "123" and " 123" are both taken.
    if (RzCheckList1->count() < kMaxMembers && !Members(RzCheckList1).contains(number))
        AddMember(RzCheckList1, number);
    FlatEdit3->clear();
}

// Ticking a member offers to remove it; answering Cancel leaves it ticked.
void CallPanel::RzCheckList1Change(QListWidgetItem* item) {
    // Unticking, or any other change to the item, returns here.
    if (item->checkState() != Qt::Checked) return;
    // OK removes the item from the list and frees it.
    if (AskOkCancel(LangText("main", "msg62")))
        delete RzCheckList1->takeItem(RzCheckList1->row(item));
}

// Only a conference the platform accepted starts the interval before the next one.
void CallPanel::RzBmpButtonConfCallClick() {
    // A recent accepted conference blocks this one before the member list is even read.
    if (WithinInterval(ClientState.lastConferenceTime, kConferenceInterval)) {
        ShowMessage(LangText("main", "msg86", "两次呼叫间隔太短，请稍后再拨！"));
        return;
    }
    // Three members "a", "b", "c" become "a,b,c".
    const QString members = Members(RzCheckList1).join(',');
    if (members.isEmpty()) {
        ShowMessage(LangText("main", "msg46") + "\r\n");
        return;
    }
    const std::string result =
        CmdConference(ClientState.account, ClientState.password, Utf8(members));
    // A refusal shows the platform's own reply and leaves the interval unchanged.
    if (!IsSuccess(result)) {
        ShowMessage(QString::fromStdString(result));
        return;
    }
    ClientState.lastConferenceTime = std::chrono::steady_clock::now();
    emit callsTypeChanged(5);
    // Logged with the account as caller and the comma-joined members as the called side.
    emit callLogged("CONFERENCE", QString::fromStdString(ClientState.account), members);
    ShowMessage(LangText("main", "msg47"));
}

void CallPanel::RzBmpButtonSendSmsClick() {
    // The recipients, commas and spaces as typed, and the body go out as they stand; success shows
    // msgsms1, otherwise the platform's reply.
    const std::string result =
        CmdSendSms(ClientState.account, ClientState.password, Utf8(FlatEditCallees->text()),
                   Utf8(RzMemoSms->toPlainText()));
    ShowMessage(IsSuccess(result) ? LangText("main", "msgsms1") : QString::fromStdString(result));
}

void CallPanel::MenuItemCallHotlineClick() {
    // Dials through the call button's own path, so its checks and logging apply; the current page
    // is left as it is.
    FlatComboBoxCalledID->setEditText(QString::fromStdString(HotlineNumber()));
    RzBmpButtonSipCallClick();
}

void CallPanel::RzBmpButtonAddressFind2Click(QToolButton* button) {
    // Shared by every button made with MakeFindButton.
    emit addressFindClicked(button->objectName());
}

// The hidden callback page's picker fills its called-number box.
void CallPanel::FillFoundNumber(const QString& selectPhone, const QString& number) {
    // The dial box only shows the number; nothing is dialled here.
    if (selectPhone == "RzBmpButtonAddressFind") {
        ShowCallPages();
        FlatComboBoxCalledID->setEditText(number);
        RzPageControlCall->setCurrentIndex(kCallPage);
    } else if (selectPhone == "RzBmpButtonAddressFind2") {
        ShowCallPages();
        FlatEdit3->setText(number);
        RzPageControlCall->setCurrentIndex(kConferencePage);
    } else if (selectPhone == "RzBmpButtonAddressFind3") {
        // The SMS page is shown alone, so no tab switch is needed.
        ShowSmsPage();
        FlatEditCallees->setText(number);
    } else if (selectPhone == "RzBmpButton26") {
        FlatComboBox3->setEditText(number);
    }
}

void CallPanel::DialNumber(const QString& number) {
    // Unlike OfferNumber, this dials at once.
    FlatComboBoxCalledID->setEditText(number);
    RzPageControlCall->setCurrentIndex(kCallPage);
    RzBmpButtonSipCallClick();
}

void CallPanel::DialConference(const QStringList& members) {
    // The given members replace the list with no cap or duplicate check, then go through the
    // button's path, so the interval and empty-list checks still apply.
    RzCheckList1->clear();
    for (const QString& member : members)
        AddMember(RzCheckList1, member);
    RzPageControlCall->setCurrentIndex(kConferencePage);
    RzBmpButtonConfCallClick();
}

}  // namespace talvoro
