/*
 * Loads the program's SVG drawings from the Qt resource path ":/icons/<name>.svg" and builds flat,
 * icon-only tool buttons from them.
 */
#include "shell/icons.h"

#include <QToolButton>
#include <QWidget>

#include "shell/controls.h"

namespace talvoro {

QIcon Icon(std::string_view name) {
    return QIcon(":/icons/" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                 ".svg");
}

QPixmap IconPixmap(std::string_view name, QSize size, const QWidget* widget) {
    // Rendered at the widget's device pixel ratio, so the pixmap stays sharp on high-density
    // screens.
    return Icon(name).pixmap(size, widget->devicePixelRatioF());
}

QToolButton* MakePictureButton(QWidget* parent, const char* name, std::string_view icon,
                               const QRect& geometry) {
    auto* button = Make<QToolButton>(parent, name, geometry);
    button->setIcon(Icon(icon));
    // The icon is a scaled 4 pixels smaller than the button: a 24×24 button at a scale of 1 shows
    // a 20×20 icon.
    button->setIconSize(button->size() - Scaled(QSize(4, 4)));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

}  // namespace talvoro
