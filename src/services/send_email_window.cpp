/*
 * A modal feedback form. Submitting sends the memo's trimmed text with the signed-in account and
 * password, then shows the outcome in a message box. Labels and buttons are bound to language
 * entries by object name in refreshLanguage. Every show puts the caret in the memo, and the window
 * stays open after a send.
 */
#include "services/send_email_window.h"

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

constexpr TextBinding kTexts[] = {
    {{"main", "N20"}, "SendEmail"},      {{"main", "mail1"}, "RzLabel3"},
    {{"main", "mail2"}, "RzLabel2"},     {{"main", "mail3"}, "RzBmpButton32"},
    {{"main", "mail4"}, "RzBmpButton2"},
};

}  // namespace

TF_SendEmail::TF_SendEmail(QWidget* parent) : TForm_template(parent) {
    setObjectName("SendEmail");
    setWindowTitle("发送邮件");
    SetDesignClientSize(391, 300);
    RzLabel3 = Make<QLabel>(ClientArea(), "RzLabel3", "留言内容：", {20, 56, 351, 18});
    RzLabel2 =
        Make<QLabel>(ClientArea(), "RzLabel2",
                     "请在下面输入您的意见或问题，客服人员会尽快与您联系。", {20, 76, 351, 36});
    RzLabel2->setWordWrap(true);
    RzMemoContent = Make<QPlainTextEdit>(ClientArea(), "RzMemoContent", {20, 114, 351, 110});
    // As the memo's buddy, the label's mnemonic moves focus to the memo.
    RzLabel3->setBuddy(RzMemoContent);
    RzBmpButton32 = AddCaptionButton("RzBmpButton32", "提交", 100, 232);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "返回", 216, 232);
    connect(RzBmpButton32, &QAbstractButton::clicked, this, &TF_SendEmail::RzBmpButton32Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TF_SendEmail::RzBmpButton2Click);
}

void TF_SendEmail::refreshLanguage() {
    ApplyTexts(this, kTexts);
}

void TF_SendEmail::showEvent(QShowEvent* event) {
    TForm_template::showEvent(event);
    // Unlike the points window, this runs on spontaneous shows too, so restoring the window also
    // refocuses the memo.
    RzMemoContent->setFocus();
}

void TF_SendEmail::RzBmpButton32Click() {
    const std::string message = CmdFeedback(ClientState.account, ClientState.password,
                                            RzMemoContent->toPlainText().trimmed().toStdString());
    ShowMessage(IsSuccess(message) ? LangText("main", "mail5") : QString::fromStdString(message));
}

void TF_SendEmail::RzBmpButton2Click() {
    done(kModalCancel);
}

}  // namespace talvoro
