/*
 * Paints one piece of the banner as a vertical blue gradient with faint white ellipses. Presses
 * leave through the pressed signal without reaching drag_, while moves and releases always go to
 * drag_; drag_ gets the press only when some receiver calls StartMove.
 */
#include "app/banner_picture.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace talvoro {

BannerPicture::BannerPicture(Part part, QWidget* parent) : QWidget(parent), part_(part) {}

void BannerPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(30, 110, 200));
    sky.setColorAt(1, QColor(120, 185, 240));
    p.fillRect(rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    // Only Right and Left get ellipses; Middle stays a plain gradient.
    if (part_ == Part::Right) {
        p.drawEllipse(QPoint(width() - 30, 20), 60, 45);
        p.drawEllipse(QPoint(width() - 100, 70), 35, 25);
    } else if (part_ == Part::Left) {
        p.drawEllipse(QPoint(0, height()), 30, 30);
    }
}

void BannerPicture::mousePressEvent(QMouseEvent* event) {
    emit pressed(event);
}

void BannerPicture::mouseMoveEvent(QMouseEvent* event) {
    drag_.Move(event);
}

void BannerPicture::mouseReleaseEvent(QMouseEvent*) {
    drag_.Release();
}

}  // namespace talvoro
