/*
 * Builds the password-recovery dialog: one mobile-number field prefilled from the stored bound
 * mobile, two wrapped notes, and confirm and cancel buttons. Confirm sends the trimmed number with
 * CmdFindPassword and shows a localised success or failure message, and only success closes the
 * dialog with accept. refreshLanguage replaces the fixed Chinese texts with those of the language
 * file.
 */
#include "account/find_password_window.h"

#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

constexpr TextBinding kFindPasswordTexts[] = {
    {{"findpassword", "lab1"}, "RzEdit1", TextRole::FieldLabel},
    {{"findpassword", "lab3"}, "RzLabel6"},
    {{"findpassword", "lab2"}, "RzLabel3"},
    {{"findpassword", "btn1"}, "RzBmpButton25"},
    {{"findpassword", "btn2"}, "RzBmpButton2"},
};

}  // namespace

TForm_FindPassWord::TForm_FindPassWord(QWidget* parent) : TForm_template(parent) {
    setObjectName("Form_FindPassWord");
    setWindowTitle("找回密码");
    SetDesignClientSize(355, 235);
    RzEdit1 = Make<QLineEdit>(ClientArea(), "RzEdit1", {110, 60, 200, 24});
    Make<QLabel>(ClientArea(), "RzLabel2", "*手机号码：", {20, 63, 88, 20})->setBuddy(RzEdit1);
    RzLabel6 =
        Make<QLabel>(ClientArea(), "RzLabel6",
                     "（请输入您注册时的手机号码，我们会立刻把登录账号和密码发送到您的手机上）",
                     {20, 90, 315, 36});
    RzLabel3 = Make<QLabel>(ClientArea(), "RzLabel3",
                            "注意：本服务每天免费提供一次，如当日重复此操作则以0.4元/次资费。"
                            "请牢记账号和密码，谨慎操作！",
                            {20, 128, 315, 36});
    for (QLabel* note : {RzLabel6, RzLabel3})
        note->setWordWrap(true);
    // The charge notice is drawn in red to stand apart from the instructions above it.
    RzLabel3->setStyleSheet("color: #c00000;");
    RzBmpButton25 = AddCaptionButton("RzBmpButton25", "确定", 90, 172);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "取消", 190, 172);
    connect(RzBmpButton25, &QAbstractButton::clicked, this, &TForm_FindPassWord::RzButton1Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TForm_FindPassWord::RzButton2Click);
    FormCreate();
}

void TForm_FindPassWord::FormCreate() {
    // Reads the number the binding window saves under boundMobile after a successful bind.
    RzEdit1->setText(QString::fromStdString(ReadSetting("boundMobile")));
}

void TForm_FindPassWord::refreshLanguage() {
    setWindowTitle(LangText("findpassword", "caption"));
    ApplyTexts(this, kFindPasswordTexts);
}

void TForm_FindPassWord::RzButton1Click() {
    const std::string message = CmdFindPassword(RzEdit1->text().trimmed().toStdString());
    // The platform's own reply is not shown: every failure gets the same localised message, and
    // the dialog stays open.
    if (!IsSuccess(message)) {
        ShowMessage(LangText("findpassword", "msg2"));
        return;
    }
    ShowMessage(LangText("findpassword", "msg1"));
    accept();
}

}  // namespace talvoro
