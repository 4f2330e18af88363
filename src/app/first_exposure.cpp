/*
 * Installs an application-wide event filter that waits for the first real exposure of a window,
 * posts the work to the event loop and deletes itself. The filter and the posted call both hang on
 * context, so destroying context first drops the work.
 */
#include "app/first_exposure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace talvoro {
namespace {

class ExposureWatch : public QObject {
  public:
    ExposureWatch(QObject* context, std::function<void()> work)
        : QObject(context), work_(std::move(work)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        // seen_ stops later Expose events from posting the work again before deleteLater takes
        // effect.
        if (event->type() == QEvent::Expose && window && window->isExposed() && !seen_) {
            seen_ = true;
            // Posted: the window paints in answer to this very event, before the work.
            QTimer::singleShot(0, parent(), [work = std::move(work_)] { work(); });
            deleteLater();
        }
        return false;
    }

  private:
    std::function<void()> work_;
    bool seen_ = false;
};

}  // namespace

void RunAfterFirstExposure(QObject* context, std::function<void()> work) {
    QCoreApplication::instance()->installEventFilter(new ExposureWatch(context, std::move(work)));
}

}  // namespace talvoro
