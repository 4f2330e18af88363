#include "shell/icons.h"

#include <QWidget>

namespace talvoro {

QIcon Icon(std::string_view name) {
    return QIcon(":/icons/" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                 ".svg");
}

QPixmap IconPixmap(std::string_view name, QSize size, const QWidget* widget) {
    return Icon(name).pixmap(size, widget->devicePixelRatioF());
}

}  // namespace talvoro
