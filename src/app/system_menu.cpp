/*
 * Paints the system menu's items by hand through a proxy style. drawControl takes over plain and
 * submenu items and passes everything else to the base style, N8DrawItem paints one item, and
 * sizeFromContents keeps each item at least 22 scaled pixels tall so the 16-pixel icon and the
 * text fit.
 */
#include "app/system_menu.h"

#include <QPainter>
#include <QStyleOptionMenuItem>

#include "shell/design_scale.h"

namespace talvoro {

QColor RampColour(int x) {
    // Worked numbers: x = 1 gives 0x808100, so red 0x00, green 0x81, blue 0x80; at x = 128 the sum
    // is 0x810000, so green drops to 0 and blue becomes 0x81.
    const unsigned value = 0x808000u + 256u * static_cast<unsigned>(x);
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

void N8DrawItem(QPainter* painter, const QRect& rect, const QString& caption, const QIcon& icon,
                bool selected) {
    painter->fillRect(rect, QColor(242, 248, 255));
    if (selected) {
        // The ramp runs from painter column 0 to the rect's right edge, so each column's colour
        // depends on its x coordinate.
        for (int x = 0; x <= rect.right(); ++x) {
            painter->setPen(RampColour(x));
            painter->drawLine(x, rect.top(), x, rect.bottom());
        }
    }
    painter->setPen(selected ? Qt::white : Qt::black);
    // The indent keeps the caption clear of the 16-pixel icon drawn one pixel inside the top-left
    // corner.
    const int indent = Scaled(25), top = Scaled(4);
    painter->drawText(rect.adjusted(indent, top, 0, 0), Qt::AlignLeft | Qt::AlignTop, caption);
    if (!icon.isNull())
        painter->drawPixmap(rect.left() + 1, rect.top() + 1, icon.pixmap(Scaled(QSize(16, 16))));
}

void SystemMenuStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Only the part before the first tab is shown; any shortcut text after it is dropped.
    QString caption = item->text.section('\t', 0, 0);
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
        caption += QString::fromUtf8("  \u25B8");
    N8DrawItem(painter, item->rect, caption, item->icon, item->state & State_Selected);
}

QSize SystemMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                        const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // Only the height is raised, and only when the base style asks for less than 22 scaled pixels;
    // widths stay as the base style gives them.
    if (type == CT_MenuItem) result.setHeight(std::max(result.height(), Scaled(22)));
    return result;
}

}  // namespace talvoro
