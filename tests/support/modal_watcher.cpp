/*
 * Polls the active modal widget on a 10-ms timer, hands each new one to the test's handler and,
 * once the ticks run out, rejects any dialog still open; WaitFor spins the event loop until a
 * condition holds.
 */
#include "support/modal_watcher.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QThread>

namespace talvoro::test {

ModalWatcher::ModalWatcher(Handler handler, int deadlineMs)
    : handler_(std::move(handler)), remainingTicks_(deadlineMs / 10) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

void ModalWatcher::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (--remainingTicks_ <= 0) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        return;
    }
    if (!modal || modal == last_) return;
    last_ = modal;
    seen_.append(modal->metaObject()->className());
    handler_(modal);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace talvoro::test
