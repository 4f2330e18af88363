#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <string_view>

class QRect;
class QToolButton;
class QWidget;

// The program's pictures: SVG drawings compiled into the executable, so they render crisp
// at any scale. A name is the drawing's file name without ".svg": "phone", "sms",
// "contacts", "history", "recharge", "service", "order", "help" (toolbar); "balance",
// "news", "score", "fee", "recommend", "minimise", "close" (banner); "settings",
// "backspace", "microphone", "speaker", "call", "hangup", "contact-add", "padlock" (an
// encrypted call); "talvoro" (tray and windows).
namespace talvoro {

QIcon Icon(std::string_view name);

// The picture at `size` for the screen `widget` is on, for controls that show a pixmap.
QPixmap IconPixmap(std::string_view name, QSize size, const QWidget* widget);

// A flat button named `name` on `parent` at `geometry` that shows only the picture `icon`,
// drawn to fill it.
QToolButton* MakePictureButton(QWidget* parent, const char* name, std::string_view icon,
                               const QRect& geometry);

}  // namespace talvoro
