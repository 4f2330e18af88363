/*
 * Builds the recommend-a-friend dialog and sends one recommendation per click of the submit
 * button. TagString decides between mobile and e-mail in both places that read it. refreshLanguage
 * uses it to choose which label texts to apply. The submit handler uses it to choose where the
 * entered address goes in the command and which success text is shown. TagString therefore has to
 * be set before refreshLanguage, or the labels describe the other mode.
 */
#include "services/advice_window.h"

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/controls.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

// Both mode tables bind the same two labels to different language keys, and only one of the two is
// applied.
constexpr TextBinding kByMobile[] = {
    {{"advice", "mobile"}, "RzLabel3"},
    {{"advice", "lab"}, "RzLabel2"},
};
constexpr TextBinding kByEmail[] = {
    {{"advice", "email"}, "RzLabel3"},
    {{"advice", "labemail"}, "RzLabel2"},
};
constexpr TextBinding kCommon[] = {
    {{"advice", "cation"}, "Advice"},
    {{"advice", "btn1"}, "RzBmpButton32"},
    {{"advice", "btn2"}, "RzBmpButton2"},
};

}  // namespace

TF_advice::TF_advice(QWidget* parent) : TForm_template(parent) {
    setObjectName("Advice");
    setWindowTitle("推荐");
    SetDesignClientSize(391, 250);
    RzLabel3 = Make<QLabel>(ClientArea(), "RzLabel3", "被推荐人手机号码", {20, 60, 351, 20});
    mobile = Make<QLineEdit>(ClientArea(), "mobile", {20, 82, 351, 22});
    // The label's mnemonic moves focus to the field.
    RzLabel3->setBuddy(mobile);
    RzLabel2 = Make<QLabel>(ClientArea(), "RzLabel2", "", {20, 110, 351, 66});
    RzLabel2->setWordWrap(true);
    RzLabel2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    RzBmpButton32 = AddCaptionButton("RzBmpButton32", "提交", 100, 184);
    RzBmpButton2 = AddCaptionButton("RzBmpButton2", "返回", 216, 184);
    connect(RzBmpButton32, &QAbstractButton::clicked, this, &TF_advice::RzBmpButton32Click);
    connect(RzBmpButton2, &QAbstractButton::clicked, this, &TF_advice::RzBmpButton2Click);
}

// The caption comes before the title label, which otherwise would follow the caption.
void TF_advice::refreshLanguage() {
    if (ByMobile())
        ApplyTexts(this, kByMobile);
    else
        ApplyTexts(this, kByEmail);
    ApplyTexts(this, kCommon);
    // adjustSize resizes the label to its new text, whose length differs by language.
    RzLabel1->setText(LangText("advice", "caption"));
    RzLabel1->adjustSize();
}

void TF_advice::RzBmpButton32Click() {
    // The same field holds a mobile number or an e-mail address, depending on the mode.
    const std::string friendAddress = mobile->text().trimmed().toStdString();
    // By mobile, the address fills the third argument after the credentials with "1" as the last.
    // By e-mail, it fills the fourth with "2".
    const std::string message =
        ByMobile()
            ? CmdRecommendFriend(ClientState.account, ClientState.password, friendAddress, "", "1")
            : CmdRecommendFriend(ClientState.account, ClientState.password, "", friendAddress, "2");
    // A failure shows the operation's message as it stands. A success shows a language text
    // instead, and any data after "成功" is not shown.
    if (!IsSuccess(message)) return ShowMessage(QString::fromStdString(message));
    ShowMessage(ByMobile() ? LangText("advice", "msg1") : LangText("advice", "msg2"));
}

void TF_advice::RzBmpButton2Click() {
    done(kModalCancel);
}

}  // namespace talvoro
