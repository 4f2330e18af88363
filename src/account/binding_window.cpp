/*
 * Builds the mobile-binding dialog with three caption-and-field rows and confirm and cancel
 * buttons, and refills the fields from the shared client state on every show. On confirm it sends
 * a mobile registration (bindtype 1) or a binding change (otherwise). On success the number is
 * stored in the settings and the client state, and mobileBound is emitted before the dialog
 * accepts. For bindtype 1, refreshLanguage replaces the title, heading and first label with the
 * platform's result text 223.
 */
#include "account/binding_window.h"

#include "account/sign_in.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/caption_rows.h"
#include "shell/design_scale.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

constexpr TextBinding kBindingTexts[] = {
    {{"myacc", "caption"}, "RzLabel1"},
    {{"myacc", "edt1"}, "FlatEdit1", TextRole::FieldLabel},
    {{"myacc", "edt2"}, "FlatEdit2", TextRole::FieldLabel},
    {{"myacc", "edt3"}, "FlatEdit3", TextRole::FieldLabel},
    {{"myacc", "lab1"}, "RzLabel3"},
    {{"myacc", "btn1"}, "RzBmpButton25"},
    {{"myacc", "btn2"}, "RzBmpButton2"},
};

}  // namespace

TF_Acc::TF_Acc(int bindtype, QWidget* parent) : TForm_template(parent), bindtype(bindtype) {
    setObjectName("F_Acc");
    setWindowTitle("我的账号");
    SetDesignClientSize(391, 236);
    FlatEdit1 = AddField("FlatEdit1", "主叫号码", 62);
    FlatEdit2 = AddField("FlatEdit2", "账号", 92);
    // The account and password are only shown here; FormShow fills them from the client state.
    FlatEdit2->setReadOnly(true);
    FlatEdit3 = AddField("FlatEdit3", "密码", 122);
    FlatEdit3->setReadOnly(true);
    FlatEdit3->setEchoMode(QLineEdit::Password);
    RzLabel3 =
        new QLabel("请留意：若需修改呼叫发起人号码使用，需一次性充值30元以上！", ClientArea());
    RzLabel3->setObjectName("RzLabel3");
    RzLabel3->setWordWrap(true);
    RzLabel3->setGeometry(Scaled(QRect(30, 150, 330, 32)));
    RzBmpButton25 = AddCaptionButton("RzBmpButton25", "确定", 110, 192);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "取消", 216, 192);
    connect(RzBmpButton25, &QAbstractButton::clicked, this, &TF_Acc::RzBmpButton25Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TF_Acc::reject);
}

// Each row puts its caption at x 30 and its field at x 124 on design row y. The caption sits three
// units lower so its text lines up with the field, and it is linked to the field as buddy.
QLineEdit* TF_Acc::AddField(const char* name, const QString& label, int y) {
    auto* caption = new QLabel(label, ClientArea());
    caption->setGeometry(Scaled(QRect(30, y + 3, 90, 20)));
    auto* field = new QLineEdit(ClientArea());
    field->setObjectName(name);
    field->setGeometry(Scaled(QRect(124, y, 220, 24)));
    caption->setBuddy(field);
    return field;
}

void TF_Acc::refreshLanguage() {
    ApplyTexts(this, kBindingTexts);
    setWindowTitle(LangText("myacc", "caption"));
    if (bindtype == 1) {
        // "223请绑定您的手机号码" without its code.
        QString request = QString::fromStdString(ResultText(223)).mid(3);
        setWindowTitle(request);
        RzLabel1->setText(request);
        ApplyText(this, "FlatEdit1", TextRole::FieldLabel, request);
        RzLabel3->clear();
    }
    LayOutCaptionRows(ClientArea(), 30, 4, 344, 90);
}

// Refilling on every show means a reused dialog shows the current client state, not what it held
// at construction.
void TF_Acc::showEvent(QShowEvent* event) {
    TForm_template::showEvent(event);
    FormShow();
}

void TF_Acc::FormShow() {
    FlatEdit1->setText(QString::fromStdString(ClientState.boundMobile));
    FlatEdit2->setText(QString::fromStdString(ClientState.account));
    FlatEdit3->setText(QString::fromStdString(ClientState.password));
    if (bindtype == 1) {
        // During sign-in the account box shows the login name instead, and both account and
        // password are disabled, so only the mobile can be entered.
        FlatEdit2->setText(QString::fromStdString(ClientState.loginName));
        FlatEdit2->setEnabled(false);
        FlatEdit3->setEnabled(false);
        FlatEdit1->setFocus();
    }
}

void TF_Acc::RzBmpButton25Click() {
    if (FlatEdit1->text().isEmpty()) {
        ShowMessage(LangText("myacc", "msg3"));
        return;
    }
    const std::string mobile = FlatEdit1->text().toStdString();
    std::string message;
    if (bindtype == 1) {
        // Server and user type are cleared before being handed to CmdRegisterMobile, so nothing
        // left from an earlier session goes along with the registration.
        ClientState.userType.clear();
        ClientState.sipServer.clear();
        message =
            CmdRegisterMobile(FlatEdit2->text().toStdString(), FlatEdit3->text().toStdString(),
                              mobile, ClientState.sipServer, ClientState.userType);
    } else {
        message = CmdModifyBinding(FlatEdit2->text().toStdString(), FlatEdit3->text().toStdString(),
                                   mobile);
    }
    // Any reply that IsSuccess rejects is shown as it came and leaves the dialog open for another
    // try.
    if (!IsSuccess(message)) {
        ShowMessage(QString::fromStdString(message));
        return;
    }
    // The settings copy is what the password-recovery window prefills its number from; the client
    // state copy serves this session.
    WriteSetting("boundMobile", mobile);
    ClientState.boundMobile = mobile;
    // Only a change of binding confirms with a message; during sign-in the dialog just accepts.
    if (bindtype == 0) ShowMessage(LangText("myacc", "msg1"));
    emit mobileBound(FlatEdit1->text());
    accept();
}

}  // namespace talvoro
