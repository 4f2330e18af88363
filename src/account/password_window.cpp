/*
 * Builds the change-password dialog from three masked fields and two buttons, relabels it from the
 * "modify" language section, and handles the confirm click. The click checks the fields locally
 * and then sends one change request. Only when the platform's reply counts as a success does it
 * move ClientState, the saved password and any listeners onto the new password, and then it closes
 * with accept().
 */
#include "account/password_window.h"

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"
#include "shell/saved_password.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

// Each object name here must match one given in the constructor or in AddField; the key's text
// goes to the widget of that name.
constexpr TextBinding kPasswordTexts[] = {
    {{"modify", "lab3"}, "RzLabel4"},     {{"modify", "lab1"}, "RzLabel2"},
    {{"modify", "lab2"}, "RzLabel3"},     {{"modify", "btn1"}, "RzBmpButton25"},
    {{"modify", "btn2"}, "RzBmpButton2"},
};

}  // namespace

TF_modifyPW::TF_modifyPW(QWidget* parent) : TForm_template(parent) {
    setObjectName("F_modifyPW");
    setWindowTitle("修改密码");
    SetDesignClientSize(330, 220);
    RzEdit1 = AddField("RzEdit1", "RzLabel4", "原来密码：", 62);
    RzEdit2 = AddField("RzEdit2", "RzLabel2", "新的密码：", 94);
    RzEdit3 = AddField("RzEdit3", "RzLabel3", "确认密码：", 126);
    RzBmpButton25 = AddCaptionButton("RzBmpButton25", "确定", 70, 164);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "取消", 180, 164);
    connect(RzBmpButton25, &QAbstractButton::clicked, this, &TF_modifyPW::RzBitBtn1Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TF_modifyPW::RzBitBtn2Click);
}

QLineEdit* TF_modifyPW::AddField(const char* name, const char* labelName, const QString& label,
                                 int y) {
    // Fields sit at x 120 and their labels at x 30, three units lower so the label text lines up
    // with the field. The buddy link lets the label's mnemonic move focus to the field.
    auto* field = Make<QLineEdit>(ClientArea(), name, {120, y, 170, 24});
    field->setEchoMode(QLineEdit::Password);
    Make<QLabel>(ClientArea(), labelName, label, {30, y + 3, 88, 20})->setBuddy(field);
    return field;
}

void TF_modifyPW::refreshLanguage() {
    setWindowTitle(LangText("modify", "caption"));
    ApplyTexts(this, kPasswordTexts);
}

void TF_modifyPW::RzBitBtn1Click() {
    const QString oldPassword = RzEdit1->text();
    const QString newPassword = RzEdit2->text();
    if (oldPassword.isEmpty() || newPassword.isEmpty() || RzEdit3->text().isEmpty())
        return ShowMessage(LangText("modify", "msg4"));
    // Checked here, without asking the platform.
    if (oldPassword.trimmed().toStdString() != ClientState.password)
        return ShowMessage(LangText("modify", "msg5"));
    // The confirmation must equal the new password exactly; neither text is trimmed for this
    // check.
    if (newPassword != RzEdit3->text()) return ShowMessage(LangText("modify", "msg3"));
    const std::string message = CmdChangePassword(ClientState.account, oldPassword.toStdString(),
                                                  newPassword.toStdString());
    // On a refused change, ClientState and the saved password keep the old value.
    if (!IsSuccess(message)) return ShowMessage(LangText("modify", "msg2"));
    ShowMessage(LangText("modify", "msg1"));
    // ClientState changes only here, after the platform has confirmed, so later requests use the
    // password the platform now holds.
    ClientState.password = newPassword.toStdString();
    // A password the user chose not to keep is never written down.
    if (ReadFlagSetting("SavePassWord"))
        SavePassword(ReadSetting("sipUserName"), ClientState.password);
    // Emitted before accept(), when ClientState already holds the new password, so a receiver that
    // registers again reads the new one.
    emit passwordChanged();
    accept();
}

}  // namespace talvoro
