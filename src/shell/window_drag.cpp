/*
 * Centres windows on the primary screen and moves a window with the mouse. Press first asks the
 * platform window to run its own move. Only when that is refused does it keep the window and grab
 * offset, which Move follows until Release.
 */
#include "shell/window_drag.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace talvoro {

void CentreOnDesktop(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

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
