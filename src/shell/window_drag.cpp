#include "shell/window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace talvoro {

void WindowDrag::Press(QWidget* window, const QMouseEvent* event) {
    window_ = nullptr;
    if (window->windowHandle() && window->windowHandle()->startSystemMove()) return;
    window_ = window;
    grabOffset_ = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
}

void WindowDrag::Move(const QMouseEvent* event) {
    if (window_ && (event->buttons() & Qt::LeftButton))
        window_->move(event->globalPosition().toPoint() - grabOffset_);
}

}  // namespace talvoro
