/*
 * Builds a message window on the skinned frame with a word-wrapped plain-text label and one OK
 * button. The frame's minimise, maximise and close buttons are hidden, so OK, Enter or Escape end
 * it. MessageShow sets title and text, grows the window to the text's height, and then runs the
 * dialog modally unless AnsweredByRecorder returns true for the request.
 */
#include "shell/f_message.h"

#include "shell/design_scale.h"
#include "shell/language.h"
#include "shell/message_box.h"

namespace talvoro {
namespace {

constexpr QSize kDesignClient{360, 207};
constexpr QRect kTextDesign{31, 64, 269, 81};

}  // namespace

TF_message::TF_message(QWidget* parent) : TForm_template(parent) {
    setObjectName("F_message");
    SetDesignClientSize(kDesignClient.width(), kDesignClient.height());
    RzBmpButton8->hide();
    RzBmpButton9->hide();
    RzBmpButton10->hide();

    RzLabel2 = new QLabel(ClientArea());
    RzLabel2->setObjectName("RzLabel2");
    RzLabel2->setTextFormat(Qt::PlainText);
    RzLabel2->setGeometry(Scaled(kTextDesign));
    RzLabel2->setWordWrap(true);
    RzLabel2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Anchored to all four edges, so the label takes the whole height that FitToText adds.
    SetAnchors(RzLabel2, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);

    RzBitBtnOK = AddCaptionButton("RzBitBtnOK", "确认", 136, 174);
    // Bottom-anchored, so the button stays below the text when the window grows.
    SetAnchors(RzBitBtnOK, AnchorLeft | AnchorBottom);
    connect(RzBitBtnOK, &QAbstractButton::clicked, this, &QDialog::accept);
}

void TF_message::showEvent(QShowEvent* event) {
    RzBitBtnOK->setText(LangText("main", "ok", "确认"));
    TForm_template::showEvent(event);
}

void TF_message::MessageShow(const QString& title, const QString& text) {
    setWindowTitle(title);
    RzLabel2->setText(text);
    // The size is fitted before exec, so the window is centred and shown at its final height.
    FitToText();
    bool ok = true;
    if (AnsweredByRecorder({MessageRequest::Kind::Skinned, title, text, false}, ok)) return;
    exec();
}

// The window grows with a long text and keeps its design size for a short one.
void TF_message::FitToText() {
    const QRect text = Scaled(kTextDesign);
    // With a scale of 1, a text that wraps to 120 pixels in 269 gives extra = 120 - 81 = 39 and a
    // client area of 360×246; any shorter text gives 0.
    int extra = std::max(0, RzLabel2->heightForWidth(text.width()) - text.height());
    SetClientSize(Scaled(kDesignClient.width()), Scaled(kDesignClient.height()) + extra);
}

}  // namespace talvoro
