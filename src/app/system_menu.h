#pragma once

#include <QProxyStyle>

namespace talvoro {

// Draws the items of the system menu: the window's light blue behind every item; the
// selected one over a horizontal colour ramp with its caption in white.
class SystemMenuStyle : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

// One item of the system menu as the menu owner draws it.
void N8DrawItem(QPainter* painter, const QRect& rect, const QString& caption, const QIcon& icon,
                bool selected);

// The colour of column `x` of the selection ramp: 0x808000 + 256·x in blue-green-red order.
QColor RampColour(int x);

}  // namespace talvoro
