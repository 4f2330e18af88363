/*
 * Paints the skin's parts with QPainter. RoundedRegion builds a window mask one pixel row at a
 * time, and SkinPicture fills a vertical gradient. SkinButton draws either a glyph or a caption by
 * its kind, keeping a hover flag that its enter and leave events set. FrameLine draws the border
 * over its window.
 */
#include "shell/skin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace talvoro {
namespace {

// How far the rounded corner pulls row `row` (0 = the outermost row) in from the side.
int CornerInset(int row, double radiusX, double radiusY) {
    // The curve is measured at the row's centre (row + 0.5), and the ellipse's equation gives its
    // half-width dx there. With both radii 5, row 0 has dy 4.5 and dx about 2.18, so the inset is
    // 3; row 4 has dy 0.5 and dx about 4.98, so the inset is 0.
    double dy = radiusY - (row + 0.5);
    // Rows at or past the ellipse's centre line are not pulled in.
    if (dy <= 0) return 0;
    double dx = radiusX * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (radiusY * radiusY)));
    return static_cast<int>(std::lround(radiusX - dx));
}

}  // namespace

QRegion RoundedRegion(const QRect& rect, int ellipseWidth, int ellipseHeight) {
    if (rect.isEmpty()) return {};
    // The ellipse is clamped to the rect, so a 10-wide ellipse on a 6-wide rect gives radiusX 3.
    double radiusX = std::min(ellipseWidth, rect.width()) / 2.0;
    double radiusY = std::min(ellipseHeight, rect.height()) / 2.0;
    // Only `band` rows at the top and at the bottom are rounded; the full-width middle is one
    // rectangle. For height 20 and ellipseHeight 9, radiusY is 4.5 and band is 5, so rows 5 to 14
    // are the middle.
    int band = static_cast<int>(std::ceil(radiusY));
    QRegion region(rect.adjusted(0, band, 0, -band));
    // On an odd height, the middle row can be added from both the top and the bottom; the region
    // union merges it.
    for (int row = 0; row < band && row < rect.height(); ++row) {
        int inset = CornerInset(row, radiusX, radiusY);
        int width = rect.width() - 2 * inset;
        // A row the corners cut away entirely adds nothing.
        if (width <= 0) continue;
        region += QRect(rect.left() + inset, rect.top() + row, width, 1);
        region += QRect(rect.left() + inset, rect.bottom() - row, width, 1);
    }
    return region;
}

SkinPicture::SkinPicture(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}

void SkinPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    if (kind_ == Kind::TitleBar) {
        gradient.setColorAt(0, QColor(0x4F, 0xA8, 0xF0));
        gradient.setColorAt(0.5, QColor(0x1E, 0x7F, 0xD8));
        gradient.setColorAt(1, QColor(0x12, 0x63, 0xB8));
    } else {
        gradient.setColorAt(0, QColor(0xE6, 0xF2, 0xFD));
        gradient.setColorAt(1, QColor(0xC4, 0xDE, 0xF6));
    }
    painter.fillRect(rect(), gradient);
    painter.setPen(kind_ == Kind::TitleBar ? QColor(255, 255, 255, 90) : QColor(0x9C, 0xC4, 0xEA));
    // The top line is drawn after the fill so that it lies over the gradient.
    painter.drawLine(0, 0, width(), 0);
}

SkinButton::SkinButton(Glyph glyph, QWidget* parent) : QAbstractButton(parent), glyph_(glyph) {
    setCursor(Qt::PointingHandCursor);
    // Only caption buttons take keyboard focus; window glyph buttons never do.
    setFocusPolicy(glyph == Glyph::Caption ? Qt::StrongFocus : Qt::NoFocus);
}

QSize SkinButton::sizeHint() const {
    if (glyph_ != Glyph::Caption) return {16, 14};
    // A caption is at least 75 wide, otherwise its text width plus 24; a 60-pixel text gives 84.
    return {std::max(75, fontMetrics().horizontalAdvance(text()) + 24), 25};
}

void SkinButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (glyph_ == Glyph::Caption) {
        PaintCaption(painter);
        return;
    }
    // The half-pixel inset puts the antialiased edges on pixel centres.
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hover_ || isDown()) {
        // Hovering or pressing Close shows a red back; the other glyphs get a translucent white
        // back. Pressing darkens either one.
        QColor back = glyph_ == Glyph::Close ? QColor(0xE8, 0x3B, 0x3B) : QColor(255, 255, 255, 70);
        if (isDown()) back = back.darker(120);
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(box, 2, 2);
    }
    PaintGlyph(painter, box);
}

void SkinButton::PaintGlyph(QPainter& painter, const QRectF& box) const {
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPointF c = box.center();
    // On the 16 × 14 hint, the box is 15 × 13, so r is 6.5 − 2.5 = 4.
    double r = std::min(box.width(), box.height()) / 2.0 - 2.5;
    switch (glyph_) {
        case Glyph::Minimise:
            painter.drawLine(QPointF(c.x() - r - 1, c.y() + 1), QPointF(c.x() + r + 1, c.y() + 1));
            break;
        case Glyph::Maximise:
            painter.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
            break;
        case Glyph::Restore:
            // Restore draws a front square moved down, then a polyline for the visible top and
            // right edges of the square behind it.
            painter.drawRect(QRectF(c.x() - r, c.y() - r + 2, 2 * r - 2, 2 * r - 2));
            painter.drawPolyline(
                QPolygonF({QPointF(c.x() - r + 2, c.y() - r + 2), QPointF(c.x() - r + 2, c.y() - r),
                           QPointF(c.x() + r, c.y() - r), QPointF(c.x() + r, c.y() + r - 2),
                           QPointF(c.x() + r - 2, c.y() + r - 2)}));
            break;
        case Glyph::Close:
            painter.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            painter.drawLine(QPointF(c.x() + r, c.y() - r), QPointF(c.x() - r, c.y() + r));
            break;
        case Glyph::Caption:
            break;
    }
}

void SkinButton::PaintCaption(QPainter& painter) const {
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(0, 0, 0, height());
    QColor top(0x5B, 0xB1, 0xF5), bottom(0x1C, 0x78, 0xD4);
    // Disabled wins over pressed, and pressed wins over hover.
    if (!isEnabled()) {
        top = bottom = QColor(0xB8, 0xC4, 0xD0);
    } else if (isDown()) {
        std::swap(top, bottom);
    } else if (hover_) {
        top = top.lighter(112);
        bottom = bottom.lighter(112);
    }
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setPen(QPen(QColor(0x16, 0x5F, 0xAA), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(box, 4, 4);
    // The focus ring is a dotted line drawn 2 pixels inside the button.
    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 3, 3);
    }
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

FrameLine::FrameLine(QWidget* parent, int cornerEllipse, int bottomLeftEllipse)
    : QWidget(parent), cornerEllipse_(cornerEllipse), bottomLeftEllipse_(bottomLeftEllipse) {
    // Mouse events pass through to the controls that lie under the border.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FrameLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(kBorderBlue, 1));
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing);
    // cornerEllipse_ is a diameter, as in RoundedRegion, so it is halved to give the radius.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), cornerEllipse_ / 2.0,
                            cornerEllipse_ / 2.0);
    // Qt measures angles in sixteenths of a degree, counter-clockwise from three o'clock. A start
    // at 180° with a 90° span draws from the left side down to the bottom: the bottom-left
    // quarter.
    if (bottomLeftEllipse_ > 0)
        painter.drawArc(
            QRectF(0.5, height() - bottomLeftEllipse_, bottomLeftEllipse_, bottomLeftEllipse_ - 2),
            180 * 16, 90 * 16);
}

}  // namespace talvoro
