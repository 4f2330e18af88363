#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The windows were drawn for the desktop's usual 9-point sans-serif font. When the desktop's
// font is larger, every designed position and size grows by the same ratio, so controls, the
// gaps between them and the windows themselves grow with their texts. At the usual font the
// ratio is 1 and the windows look exactly as drawn; it is never below 1.
namespace talvoro {

// How much room the application's font needs next to the designed font.
double DesignScale();

// A designed length, position, size or rectangle at the current font. A rectangle's edges
// are scaled, so that controls that touch in the design still touch.
int Scaled(int design);
QPoint Scaled(QPoint design);
QSize Scaled(QSize design);
QRect Scaled(const QRect& design);

}  // namespace talvoro
