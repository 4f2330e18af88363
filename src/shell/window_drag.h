#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace talvoro {

// Moves a window with the mouse from a press on one of its pictures: the window manager's
// move where there is one, else by following the mouse until the button is released.
// Places `window` in the middle of the available area of the primary screen.
void CentreOnDesktop(QWidget* window);

class WindowDrag {
  public:
    void Press(QWidget* window, const QMouseEvent* event);
    // Follows the mouse while moving by hand with the left button held.
    void Move(const QMouseEvent* event);
    void Release() { window_ = nullptr; }
    // True while the window follows the mouse by hand.
    bool Active() const { return window_ != nullptr; }

  private:
    QWidget* window_ = nullptr;
    QPoint grabOffset_;
};

}  // namespace talvoro
