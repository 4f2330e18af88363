/*
 * Puts up the standard message box for the four public calls, each of which goes through Show.
 * Show first offers the request to the innermost live MessageBoxRecorder, and only without one
 * does it build a real box. Recorders form a stack through previous_, so ending one restores the
 * recorder it replaced.
 */
#include "shell/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "shell/language.h"

namespace talvoro {
namespace {

// The innermost live recorder, or null when none is alive. Recorders must end in the reverse order
// of their creation, since each destructor restores the pointer it found.
MessageBoxRecorder* activeRecorder = nullptr;

bool Show(const MessageRequest& request) {
    bool ok = true;
    // When a recorder answers, ok is overwritten and no window is made.
    if (AnsweredByRecorder(request, ok)) return ok;
    QMessageBox box(request.okCancel ? QMessageBox::Question : QMessageBox::Information,
                    request.title, request.text,
                    request.okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Plain text, so that angle brackets or ampersands in a message appear as typed.
    box.setTextFormat(Qt::PlainText);
    // The toolkit's own button texts are English whatever the language.
    box.button(QMessageBox::Ok)->setText(LangText("main", "ok", "确认"));
    if (request.okCancel)
        box.button(QMessageBox::Cancel)->setText(LangText("main", "cancel", "取消"));
    // Escape or the close button does not give Ok, so it counts as Cancel.
    return box.exec() == QMessageBox::Ok;
}

}  // namespace

void ShowMessageTitled(const QString& title, const QString& text) {
    Show({MessageRequest::Kind::Standard, title, text, false});
}

bool AskOkCancelTitled(const QString& title, const QString& text) {
    return Show({MessageRequest::Kind::Standard, title, text, true});
}

void ShowMessage(const QString& text) {
    ShowMessageTitled(LangText("main", "caption"), text);
}

bool AskOkCancel(const QString& text) {
    return AskOkCancelTitled(LangText("main", "caption"), text);
}

bool AnsweredByRecorder(const MessageRequest& request, bool& ok) {
    if (!activeRecorder) return false;
    ok = activeRecorder->Take(request);
    return true;
}

MessageBoxRecorder::MessageBoxRecorder() : previous_(activeRecorder) {
    activeRecorder = this;
}

MessageBoxRecorder::~MessageBoxRecorder() {
    activeRecorder = previous_;
}

bool MessageBoxRecorder::Take(const MessageRequest& request) {
    shown_.push_back(request);
    // A plain message answers true without using a queued answer. For example, with answers
    // [false], a message followed by a question gives true and then false.
    if (!request.okCancel || answers_.empty()) return true;
    bool ok = answers_.front();
    answers_.pop_front();
    return ok;
}

}  // namespace talvoro
