/*
 * Gives the factor by which design distances grow when the application font is larger than the
 * 9-point Sans Serif the windows were designed with, plus the Scaled helpers that apply it. The
 * factor is the largest of 1, the height ratio and the sample-width ratio, so a smaller font never
 * shrinks a layout. The factor is cached and measured again only when QApplication::font()
 * changes.
 */
#include "shell/design_scale.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <optional>

namespace talvoro {
namespace {

// Latin, digits and Chinese: the windows show all three.
const QString kSample = QStringLiteral("Talvoro 0123456789 呼叫挂机");

double Ratio(const QFont& font) {
    const QFontMetricsF designed(QFont("Sans Serif", 9));
    const QFontMetricsF current(font);
    const double height = current.height() / designed.height();
    const double width = current.horizontalAdvance(kSample) / designed.horizontalAdvance(kSample);
    return std::max({1.0, height, width});
}

}  // namespace

double DesignScale() {
    // Measured again only when the application's font changes.
    static std::optional<QFont> measured;
    static double ratio = 1.0;
    const QFont font = QApplication::font();
    if (!measured || font != *measured) {
        measured = font;
        ratio = Ratio(font);
    }
    return ratio;
}

int Scaled(int design) {
    // Rounds to the nearest integer: at scale 1.25, 9 becomes 11 (11.25) and 10 becomes 13 (12.5
    // rounds away from zero).
    return static_cast<int>(std::lround(design * DesignScale()));
}

QPoint Scaled(QPoint design) {
    return {Scaled(design.x()), Scaled(design.y())};
}

QSize Scaled(QSize design) {
    return {Scaled(design.width()), Scaled(design.height())};
}

// Scales the edges rather than the size, so touching rectangles stay touching. At 1.5, x 1 width 1
// gives left 2 and right 3; scaling the width alone would make it 2 wide and overlap a neighbour
// at x 2.
QRect Scaled(const QRect& design) {
    const int left = Scaled(design.x()), top = Scaled(design.y());
    return QRect(left, top, Scaled(design.x() + design.width()) - left,
                 Scaled(design.y() + design.height()) - top);
}

}  // namespace talvoro
