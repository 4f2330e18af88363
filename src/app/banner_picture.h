#pragma once

#include <QWidget>

#include "shell/window_drag.h"

namespace talvoro {

// A picture of the main window's banner: a painted gradient strip that reports mouse
// presses, so the window can be moved by it.
class BannerPicture : public QWidget {
    Q_OBJECT

  public:
    enum class Part { Left, Middle, Right };
    BannerPicture(Part part, QWidget* parent);

    // Starts moving the window from the press `event`.
    void StartMove(QMouseEvent* event) { drag_.Press(window(), event); }

  signals:
    void pressed(QMouseEvent* event);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Part part_;
    WindowDrag drag_;
};

}  // namespace talvoro
