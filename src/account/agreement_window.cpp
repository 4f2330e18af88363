/*
 * Builds the service-agreement dialog: a read-only memo with a permanent vertical scroll bar above
 * two caption buttons, wired to the header's handlers that close the dialog with OK or Cancel. The
 * constructor sets Chinese captions; refreshLanguage replaces the title, heading, button texts and
 * memo contents with the current language's.
 */
#include "account/agreement_window.h"

#include "shell/controls.h"
#include "shell/language.h"
#include "shell/relabel.h"

namespace talvoro {
namespace {

// The object names here must match those given to the widgets in the constructor, or ApplyTexts
// finds nothing to relabel.
constexpr TextBinding kAgreementTexts[] = {
    {{"register", "Agree"}, "RzBmpButtonAgree"},
    {{"register", "NotAgree"}, "RzBmpButtonNotAgree"},
    {{"access", "Agreement"}, "RzMemo1", TextRole::Name},
};

}  // namespace

TProtocal_From::TProtocal_From(QWidget* parent) : TForm_template(parent) {
    setObjectName("Protocal_From");
    SetDesignClientSize(756, 519);
    RzMemo1 = Make<QPlainTextEdit>(ClientArea(), "RzMemo1", {6, 52, 744, 420});
    RzMemo1->setReadOnly(true);
    RzMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RzBmpButtonAgree = AddCaptionButton("RzBmpButtonAgree", "同意", 280, 478);
    RzBmpButtonNotAgree = AddCaptionButton("RzBmpButtonNotAgree", "不同意", 400, 478);
    connect(RzBmpButtonAgree, &QAbstractButton::clicked, this,
            &TProtocal_From::RzBmpButtonAgreeClick);
    connect(RzBmpButtonNotAgree, &QAbstractButton::clicked, this,
            &TProtocal_From::RzBmpButtonNotAgreeClick);
}

void TProtocal_From::refreshLanguage() {
    setWindowTitle(LangText("register", "lbl10", "register"));
    RzLabel1->setText(LangText("register", "lbl10"));
    RzLabel1->adjustSize();
    ApplyTexts(this, kAgreementTexts);
    // The memo's text comes from the file 4.txt of the current language, not from a language key.
    LoadLangText(RzMemo1, "4.txt");
}

}  // namespace talvoro
