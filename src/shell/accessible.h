#pragma once

#include <QString>

class QLabel;
class QWidget;

// What assistive technology (a screen reader on the desktop's accessibility bus) hears of
// the windows beyond their visible texts.
namespace talvoro {

// Puts `text` on the status line `line` and announces it: the line's accessible name
// becomes the text and a name-changed event goes out, also when the same state comes
// twice (a second call that ends). Text set on the line directly afterwards (the talk
// time ticking every second) is shown without being announced: the name stays the state.
void Announce(QLabel* line, const QString& text);

}  // namespace talvoro
