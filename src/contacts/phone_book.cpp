/*
 * Builds the phone book window that adds, edits or views one contact. AddField lays out labelled
 * fields in two columns inside the group box aa. refreshLanguage must run before FillFrom, because
 * it resets the group box. Saving runs RzBitBtn1Click, which checks the required fields, then
 * CollectedContact, which reads the fields into a ContactRecord, then SaveCollected. SaveCollected
 * adds the contact when ModeS is "Add", after checking the mobile is not already stored, and
 * otherwise updates the row whose key is in editbh. The window closes with OK only after a stored
 * save.
 */
#include "contacts/phone_book.h"

#include <QLabel>

#include "contacts/contact_groups.h"
#include "contacts/engine_error.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

using enum TextRole;

// Two columns of labelled fields inside the group box, one row every 30 pixels.
constexpr int kFirstRow = 16;
// Row r has its field at y = 16 + 30r; row 9 (备注), for example, is at 286. Labels sit 3 pixels
// lower than their fields.
constexpr int kRowHeight = 30;
// In both columns the 84-pixel label ends one pixel before its field: 10 + 84 = 94 against 95, and
// 270 + 84 = 354 against 355.
constexpr int kLabelX[] = {10, 270};
constexpr int kFieldX[] = {95, 355};
constexpr int kLabelWidth = 84;
constexpr int kFieldWidth = 150;
constexpr int kFieldHeight = 22;

constexpr TextBinding kBookTexts[] = {
    {{"book", "caption"}, "Phone_book"},
    {{"book", "lab14"}, "RzEdit1", FieldLabel},
    {{"book", "lab2"}, "RzEdit2", FieldLabel},
    {{"book", "lab9"}, "RzRadioGroup1", FieldLabel},
    {{"book", "lab10"}, "RzDateTimePicker1", FieldLabel},
    {{"book", "lab11"}, "RzComboBox2", FieldLabel},
    {{"book", "lab12"}, "RzEdit8", FieldLabel},
    {{"book", "lab13"}, "RzEdit16", FieldLabel},
    {{"book", "lab3"}, "RzEdit9", FieldLabel},
    {{"book", "lab15"}, "RzEdit3", FieldLabel},
    {{"book", "lab4"}, "RzEdit4", FieldLabel},
    {{"book", "lab5"}, "RzEdit5", FieldLabel},
    {{"book", "lab6"}, "RzEdit6", FieldLabel},
    {{"book", "lab7"}, "RzEdit7", FieldLabel},
    {{"book", "lab16"}, "RzEdit11", FieldLabel},
    {{"book", "lab17"}, "RzEdit12", FieldLabel},
    {{"book", "lab18"}, "RzEdit13", FieldLabel},
    {{"book", "lab22"}, "RzEdit10", FieldLabel},
    {{"book", "lab8"}, "RzComboBox1", FieldLabel},
    {{"book", "lab23"}, "RzMemo1", FieldLabel},
    {{"book", "btn1"}, "RzBmpButton25"},
    {{"book", "btn2"}, "RzBmpButton2"},
    {{"book", "rad1"}, "RzRadioGroup1Item0"},
    {{"book", "rad2"}, "RzRadioGroup1Item1"},
};

void SelectText(QComboBox* list, const QString& text) {
    // A text not in the list gives findText -1, which leaves no item selected.
    list->setCurrentIndex(list->findText(text));
}

}  // namespace

// The choices of RzComboBox2. FillFrom selects the stored nationality by exact text, so a stored
// value missing from this list shows as none.
QStringList NationalityList() {
    return {"蒙古族",     "汉族",     "阿昌族",   "白族",   "保安族",   "布朗族",     "布依族",
            "朝鲜族",     "达斡尔族", "傣族",     "德昂族", "侗族",     "东乡族",     "独龙族",
            "鄂伦春族",   "俄罗斯族", "鄂温克族", "高山族", "仡佬族",   "哈尼族",     "哈萨克族",
            "赫哲族",     "回族",     "基诺族",   "京族",   "景颇族",   "柯尔克孜族", "拉祜族",
            "黎族",       "傈僳族",   "珞巴族",   "满族",   "毛南族",   "门巴族",     "苗族",
            "仫佬族",     "纳西族",   "怒族",     "普米族", "羌族",     "撒拉族",     "畲族",
            "水族",       "塔吉克族", "塔塔尔族", "土族",   "土家族",   "佤族",       "锡伯族",
            "乌兹别克族", "瑶族",     "彝族",     "裕固族", "维吾尔族", "壮族"};
}

template <typename T>
T* TPhone_book::AddField(const char* name, const char* label, int column, int row, bool required) {
    // The field and its caption are children of aa, so aa must exist before the first call.
    const int y = kFirstRow + row * kRowHeight;
    T* field = Make<T>(aa, name, {kFieldX[column], y, kFieldWidth, kFieldHeight});
    auto* caption =
        Make<QLabel>(aa, "", QString::fromUtf8(label), {kLabelX[column], y + 3, kLabelWidth, 16});
    caption->setBuddy(field);
    if (required) {
        // The required star sits 3 pixels past the field's end, at x 248 in the left column and
        // 508 in the right.
        auto* star = Make<QLabel>(aa, "", "*", {kFieldX[column] + kFieldWidth + 3, y + 3, 8, 16});
        star->setStyleSheet("color: red;");
    }
    return field;
}

TPhone_book::TPhone_book(AccountDatabase& database, QWidget* parent)
    : TForm_template(parent), database_(database) {
    setObjectName("Phone_book");
    setWindowTitle("电话本");
    SetDesignClientSize(560, 500);

    // Created before any AddField, which places every field inside it.
    aa = Make<QGroupBox>(ClientArea(), "aa", {12, 56, 536, 370});
    RzEdit1 = AddField<QLineEdit>("RzEdit1", "编      号:", 0, 0);
    // The key is shown only, never edited.
    RzEdit1->setEnabled(false);
    RzEdit2 = AddField<QLineEdit>("RzEdit2", "姓      名:", 0, 1, true);
    // RzRadioGroup1 is a plain widget holding the two radio buttons; sexes_ keeps them exclusive.
    RzRadioGroup1 = AddField<QWidget>("RzRadioGroup1", "性      别:", 0, 2);
    RzRadioButtonMale =
        Make<QRadioButton>(RzRadioGroup1, "RzRadioGroup1Item0", "男", {0, 2, 75, 18});
    RzRadioButtonFemale =
        Make<QRadioButton>(RzRadioGroup1, "RzRadioGroup1Item1", "女", {75, 2, 75, 18});
    sexes_ = new QButtonGroup(this);
    sexes_->addButton(RzRadioButtonMale);
    sexes_->addButton(RzRadioButtonFemale);
    RzRadioButtonMale->setChecked(true);
    RzDateTimePicker1 = AddField<QDateEdit>("RzDateTimePicker1", "生      日:", 0, 3);
    RzDateTimePicker1->setCalendarPopup(true);
    RzDateTimePicker1->setDisplayFormat("yyyy-MM-dd");
    // The default date stays when FillFrom gets an invalid birthday.
    RzDateTimePicker1->setDate(QDate::currentDate());
    RzComboBox2 = AddField<QComboBox>("RzComboBox2", "民      族:", 0, 4);
    RzComboBox2->addItems(NationalityList());
    // No nationality is selected at first.
    RzComboBox2->setCurrentIndex(-1);
    RzEdit8 = AddField<QLineEdit>("RzEdit8", "血      型:", 0, 5);
    RzEdit16 = AddField<QLineEdit>("RzEdit16", "网      名:", 0, 6);
    RzEdit9 = AddField<QLineEdit>("RzEdit9", "住宅电话:", 0, 7);
    RzEdit3 = AddField<QLineEdit>("RzEdit3", "单位电话:", 0, 8);

    RzEdit4 = AddField<QLineEdit>("RzEdit4", "手机号码:", 1, 0, true);
    RzEdit5 = AddField<QLineEdit>("RzEdit5", "账      号:", 1, 1);
    RzEdit6 = AddField<QLineEdit>("RzEdit6", "传真号码:", 1, 2);
    RzEdit7 = AddField<QLineEdit>("RzEdit7", "邮政编码:", 1, 3);
    RzEdit11 = AddField<QLineEdit>("RzEdit11", "家庭住址:", 1, 4);
    RzEdit12 = AddField<QLineEdit>("RzEdit12", "QQ号:", 1, 5);
    RzEdit13 = AddField<QLineEdit>("RzEdit13", "E-MAIL:", 1, 6);
    RzEdit10 = AddField<QLineEdit>("RzEdit10", "网      址:", 1, 7);
    RzComboBox1 = AddField<QComboBox>("RzComboBox1", "分      组:", 1, 8, true);
    // These are the same list keys the delete window uses. The chosen text is what SaveCollected
    // stores as 类型.
    for (const ContactGroupDesign& group : kContactGroups)
        RzComboBox1->addItem(LangText(group.listKey));

    RzMemo1 = AddField<QPlainTextEdit>("RzMemo1", "备      注:", 0, 9);
    // The memo spans both columns: 355 + 150 − 95 = 410 pixels wide before scaling, and 70 high,
    // at row 9.
    RzMemo1->resize(Scaled(QSize(kFieldX[1] + kFieldWidth - kFieldX[0], 70)));

    RzBmpButton25 = AddCaptionButton("RzBmpButton25", "保存", 180, 436);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "取消", 305, 436);
    connect(RzBmpButton25, &QAbstractButton::clicked, this, &TPhone_book::RzBitBtn1Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TPhone_book::RzBitBtn2Click);
}

void TPhone_book::refreshLanguage() {
    ApplyTexts(this, kBookTexts);
    for (int i = 0; i < RzComboBox1->count(); ++i)
        RzComboBox1->setItemText(i, LangText(kContactGroups[i].listKey));
    // Selects the first group, which overwrites any group FillFrom chose earlier.
    RzComboBox1->setCurrentIndex(0);
}

void TPhone_book::SelectSex(const QString& text) {
    // Exclusivity is lifted so both buttons can end up unchecked when the text matches neither,
    // for example an empty stored sex.
    sexes_->setExclusive(false);
    for (QAbstractButton* sex : sexes_->buttons())
        sex->setChecked(sex->text() == text);
    sexes_->setExclusive(true);
}

void TPhone_book::FillFrom(qint64 id, const ContactRecord& contact) {
    if (ModeS.isEmpty()) RzEdit1->setText(QString::number(id));
    RzEdit2->setText(contact.name);
    SelectSex(contact.sex);
    // An unreadable stored birthday keeps the date already shown.
    if (contact.birthday.isValid()) RzDateTimePicker1->setDate(contact.birthday.date());
    SelectText(RzComboBox2, contact.nationality);
    RzEdit8->setText(contact.bloodType);
    RzEdit16->setText(contact.netName);
    RzEdit9->setText(contact.homePhone);
    RzEdit3->setText(contact.officePhone);
    RzEdit4->setText(contact.mobile);
    RzEdit5->setText(contact.secondNumber);
    RzEdit6->setText(contact.fax);
    RzEdit7->setText(contact.postcode);
    RzEdit11->setText(contact.address);
    RzEdit12->setText(contact.qq);
    RzEdit13->setText(contact.email);
    RzEdit10->setText(contact.webSite);
    SelectText(RzComboBox1, contact.group);
    RzMemo1->setPlainText(contact.remarks);
}

void TPhone_book::MakeReadOnly() {
    aa->setEnabled(false);
    RzBmpButton25->hide();
}

// Name, net name and home phone are kept as typed; every other text loses its surrounding
// blanks, so a mobile number typed with a trailing blank is the stored number.
ContactRecord TPhone_book::CollectedContact() const {
    ContactRecord c;
    c.name = RzEdit2->text();
    // checkedButton must not be null here; RzBitBtn1Click checks the male button first when none
    // is set.
    c.sex = sexes_->checkedButton()->text();
    c.birthday = RzDateTimePicker1->date().startOfDay();
    c.nationality = RzComboBox2->currentText().trimmed();
    c.bloodType = RzEdit8->text().trimmed();
    c.netName = RzEdit16->text();
    c.homePhone = RzEdit9->text();
    c.officePhone = RzEdit3->text().trimmed();
    c.mobile = RzEdit4->text().trimmed();
    c.secondNumber = RzEdit5->text().trimmed();
    c.fax = RzEdit6->text().trimmed();
    c.postcode = RzEdit7->text().trimmed();
    c.address = RzEdit11->text().trimmed();
    c.qq = RzEdit12->text().trimmed();
    c.email = RzEdit13->text().trimmed();
    c.webSite = RzEdit10->text().trimmed();
    c.remarks = RzMemo1->toPlainText().trimmed();
    c.group = RzComboBox1->currentText().trimmed();
    return c;
}

void TPhone_book::RzBitBtn1Click() {
    // SelectSex can leave no button checked, so male is chosen before CollectedContact reads the
    // choice.
    if (!sexes_->checkedButton()) RzRadioButtonMale->setChecked(true);
    // The checks look at the raw texts: a name of blanks passes.
    const std::pair<bool, LangKey> missing[] = {
        {RzEdit2->text().isEmpty(), {"book", "msg1"}},
        {RzComboBox1->currentText().isEmpty(), {"book", "msg2"}},
        {RzEdit4->text().isEmpty(), {"book", "msg3"}},
    };
    // Only the first missing field is reported, in the order name, group, mobile, and the window
    // stays open.
    for (const auto& [empty, message] : missing) {
        if (empty) return ShowMessage(LangText(message));
    }
    // A refused or duplicate save keeps the window open with its fields as typed.
    if (!SaveCollected(CollectedContact())) return;
    ShowMessage(LangText("book", "msg4"));
    done(kModalOk);
}

namespace {

// A contact the database refused (a full disk among others): the user's own words first,
// then the engine's reason. True when it was stored.
bool Stored(const SqlOutcome& outcome) {
    if (!outcome.ok()) ShowMessage(LangText("book", "SaveFailed") + "\n" + outcome.error.text());
    return outcome.ok();
}

}  // namespace

// A mobile number of blanks is stored empty; an empty number is nobody's, so it duplicates
// nothing.
bool TPhone_book::SaveCollected(const ContactRecord& contact) {
    // Any mode other than "Add" updates the row whose key editbh holds, with no duplicate check.
    if (ModeS != "Add") return Stored(SaveContact(database_, editbh.toLongLong(), contact));
    if (contact.mobile.isEmpty()) return Stored(AddContact(database_, contact));
    // The mobile number is compared after trimming, so "138 " finds a stored "138".
    SqlOutcome found = FindContactsByMobile(database_, contact.mobile);
    if (!Succeeded(found)) return false;
    // Any stored row with this mobile number blocks the add, whatever its group.
    if (found.rows.next()) {
        ShowMessage(LangText("book", "msg6"));
        return false;
    }
    return Stored(AddContact(database_, contact));
}

void TPhone_book::RzBitBtn2Click() {
    // Closes without saving; the callers rebuild only on OK.
    done(kModalCancel);
}

}  // namespace talvoro
