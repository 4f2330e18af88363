/*
 * An underlined plain-text label that emits clicked() when the left button is released over it, or
 * when the callback given to ActivateByKeys runs. Its colour is set through the palette's
 * WindowText role.
 */
#include "services/link_label.h"

#include <QMouseEvent>

#include "shell/key_filter.h"

namespace talvoro {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    SetColour(QColor(0, 0, 128));
    ActivateByKeys(this, [this] { emit clicked(); });
}

void LinkLabel::SetColour(const QColor& colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The release point is tested against rect(), so dragging off the label before letting go does
    // not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}  // namespace talvoro
