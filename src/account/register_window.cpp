/*
 * Builds the registration dialog: a panel, created hidden, with mobile, confirmation, country,
 * email and referrer fields, plus an agreement checkbox with a clickable label and a confirm
 * button. The label's click is caught by an event filter, shows the agreement dialog and sets the
 * checkbox from its result. The confirm click runs Acceptable and then sends one auto-register
 * request with the agent code, brand, version and dialling code. On success it records the time,
 * emits the new account, stores the bound mobile and closes with accept().
 */
#include "account/register_window.h"

#include <QMouseEvent>
#include <algorithm>
#include <chrono>

#include "account/agreement_window.h"
#include "account/country_list.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"
#include "shell/settings.h"
#include "shell/version.h"

namespace talvoro {
namespace {

using enum TextRole;

// Object names here must match the ones given to the widgets in the constructor.
constexpr TextBinding kRegisterTexts[] = {
    {{"register", "edt1"}, "FlatEditMobile", FieldLabel},
    {{"register", "edt2"}, "FlatEditConfirm", FieldLabel},
    {{"register", "edt5"}, "RzComboBoxCountries", FieldLabel},
    {{"register", "edt6"}, "FlatEditEmail", FieldLabel},
    {{"register", "edt3"}, "FlatEditRecommend", FieldLabel},
    {{"register", "lbl1"}, "Label1"},
    {{"register", "lbl3"}, "Label3"},
    {{"register", "lbl7"}, "RzLabel2"},
    {{"register", "chk1"}, "RzCheckBoxAgreement"},
    {{"register", "lbl10"}, "RzURLLabelAgreement"},
    {{"register", "btn1"}, "RzBmpButton25"},
};

// A second registration within this time of the last one in this run is refused.
constexpr std::chrono::seconds kRegisterInterval(180);

// Only ASCII 0 to 9 count as digits. An empty text passes, which is what lets the referrer stay
// blank.
bool AllDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QChar('0') && c <= QChar('9'); });
}

}  // namespace

TForm_Register::TForm_Register(QWidget* parent) : TForm_template(parent) {
    setObjectName("Form_Register");
    setWindowTitle("注册");
    SetDesignClientSize(438, 345);
    // Panel2 starts hidden and holds every input; AddField places its fields on it.
    Panel2 = Make<QWidget>(ClientArea(), "Panel2", {3, 50, 432, 262});
    Panel2->hide();
    RzLabel2 =
        Make<QLabel>(Panel2, "RzLabel2",
                     "Talvoro郑重提示：手机号码仅用来注册和赠送话费，注册成功后会产生一个账号，"
                     "并获取10-30分钟免费通话，绝不对您手机号码扣取任何费用！",
                     {8, 2, 416, 44});
    RzLabel2->setWordWrap(true);
    RzLabel2->setStyleSheet("color: #c00000;");
    FlatEditMobile = AddField("FlatEditMobile", "*请输入手机号码:", 50);
    FlatEditConfirm = AddField("FlatEditConfirm", "*请再次确认输入:", 80);
    RzComboBoxCountries = Make<QComboBox>(Panel2, "RzComboBoxCountries", {130, 110, 294, 24});
    auto* countriesLabel = Make<QLabel>(Panel2, "LabelCountries", "国家代码", {8, 113, 120, 20});
    countriesLabel->setBuddy(RzComboBoxCountries);
    FlatEditEmail = AddField("FlatEditEmail", "*请输入邮箱地址:", 140);
    FlatEditRecommend = AddField("FlatEditRecommend", "请填写推荐人账号:", 170);
    Label1 = Make<QLabel>(Panel2, "Label1", "（一个号码只能获取一次免费话费）", {304, 46, 124, 32});
    Label3 = Make<QLabel>(Panel2, "Label3", "（可以不填）", {304, 173, 124, 20});
    for (QLabel* note : {Label1, Label3})
        note->setWordWrap(true);
    RzCheckBoxAgreement =
        Make<QCheckBox>(Panel2, "RzCheckBoxAgreement", "需同意此", {130, 200, 110, 22});
    // The agreement starts accepted; closing the agreement dialog without accepting can uncheck
    // it.
    RzCheckBoxAgreement->setChecked(true);
    RzURLLabelAgreement = Make<QLabel>(Panel2, "RzURLLabelAgreement", "协议", {244, 201, 120, 20});
    RzURLLabelAgreement->setCursor(Qt::PointingHandCursor);
    RzURLLabelAgreement->setStyleSheet("color: rgb(0, 102, 204); text-decoration: underline;");
    // A QLabel has no click signal, so eventFilter turns a left-button release on it into
    // RzURLLabelAgreementClick.
    RzURLLabelAgreement->installEventFilter(this);
    RzBmpButton25 = AddCaptionButton("RzBmpButton25", "确定", 181, 280);
    connect(RzBmpButton25, &QAbstractButton::clicked, this, &TForm_Register::RzButton1Click);
    // The Simplified Chinese country list fills the box until refreshLanguage replaces it with the
    // current language's list and its preselected entry.
    RzComboBoxCountries->addItems(CountriesFor(Language::SimplifiedChinese).entries);
}

// The field goes at x 130 and its caption at x 8, three units lower, linked to the field as buddy.
QLineEdit* TForm_Register::AddField(const char* name, const QString& label, int y) {
    auto* field = Make<QLineEdit>(Panel2, name, {130, y, 170, 24});
    Make<QLabel>(Panel2, "", label, {8, y + 3, 120, 20})->setBuddy(field);
    return field;
}

void TForm_Register::refreshLanguage() {
    setWindowTitle(LangText("register", "caption", "register"));
    ApplyTexts(this, kRegisterTexts);
    const CountryList countries = CountriesFor(LanguageOf(ClientState.language));
    RzComboBoxCountries->clear();
    RzComboBoxCountries->addItems(countries.entries);
    RzComboBoxCountries->setCurrentIndex(countries.preselected);
}

bool TForm_Register::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RzURLLabelAgreement && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        RzURLLabelAgreementClick();
        // Returning true consumes the release, so the label does no further handling of it.
        return true;
    }
    return TForm_template::eventFilter(watched, event);
}

void TForm_Register::RzURLLabelAgreementClick() {
    TProtocal_From agreement(this);
    agreement.refreshLanguage();
    // Any result other than kModalOk unchecks the box, so closing the agreement without accepting
    // withdraws consent.
    RzCheckBoxAgreement->setChecked(agreement.exec() == kModalOk);
}

// Always returns false, so a check can be written as return Refuse(...). Focus moves only when a
// field is given.
bool TForm_Register::Refuse(const QString& text, QWidget* field) {
    ShowMessage(text);
    if (field) field->setFocus();
    return false;
}

// The checks in the order the user is told about them; the interval comes first so that a
// repeated registration is refused whatever was typed.
bool TForm_Register::Acceptable() {
    // lastRegisterTime is set only after a successful registration, so a refused or failed attempt
    // starts no wait.
    if (WithinInterval(ClientState.lastRegisterTime, kRegisterInterval))
        return Refuse(LangText("register", "msg11", "注册时间间隔太短，请稍后继续注册！"));
    if (!RzCheckBoxAgreement->isChecked())
        return Refuse(LangText("register", "msg2"), FlatEditMobile);
    const QString mobile = FlatEditMobile->text().trimmed();
    // Both texts are compared trimmed, so surrounding spaces never make them differ.
    if (mobile != FlatEditConfirm->text().trimmed())
        return Refuse(LangText("register", "msg7"), FlatEditMobile);
    // An entry without + carries no dialling code and cannot be used.
    if (!RzComboBoxCountries->currentText().contains('+'))
        return Refuse(LangText("register", "msg8"), RzComboBoxCountries);
    // For dialling code 86 the number must have 11 characters and start with 1. This runs before
    // the digit check, and both failures give the same message.
    if (DiallingCode(RzComboBoxCountries->currentText()) == "86" &&
        (!mobile.startsWith('1') || mobile.size() != 11))
        return Refuse(LangText("register", "msg10", "手机号码错误，请重新输入！"));
    if (!AllDigits(mobile))
        return Refuse(LangText("register", "msg10", "手机号码错误，请重新输入！"));
    // The referrer is optional: a blank one passes because AllDigits accepts empty text, but any
    // non-digit is refused.
    if (!AllDigits(FlatEditRecommend->text().trimmed()))
        return Refuse(LangText("register", "msg12", "推荐人账号错误，请重新输入！"));
    return true;
}

void TForm_Register::RzButton1Click() {
    if (!Acceptable()) return;
    const std::string mobile = FlatEditMobile->text().trimmed().toStdString();
    // Mobile, email and referrer are sent trimmed; the email is not checked here.
    const std::string message =
        CmdAutoRegister(ClientState.agentCode, ClientState.userBrand, mobile, kVersionText,
                        DiallingCode(RzComboBoxCountries->currentText()).toStdString(),
                        FlatEditEmail->text().trimmed().toStdString(),
                        FlatEditRecommend->text().trimmed().toStdString());
    // On failure the platform's reply is shown as it came and the dialog stays open.
    if (!IsSuccess(message)) {
        ShowMessage(QString::fromStdString(message));
        return;
    }
    ClientState.lastRegisterTime = std::chrono::steady_clock::now();
    // account TAB password TAB balance TAB: the first line is the new account.
    const QString data = QString::fromStdString(std::string(AfterSuccess(message)));
    // section takes the text before the first tab, which is the new account.
    emit registered(data.section('\t', 0, 0));
    ShowMessage(
        LangText("register", "msg9", "注册成功，账号和密码已经发送到您绑定的手机上，请注意查收！"));
    // The bound mobile is stored only after a successful registration.
    WriteSetting("boundMobile", mobile);
    accept();
}

}  // namespace talvoro
