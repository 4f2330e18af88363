#include "shell/accessible.h"

#include <QAccessible>
#include <QLabel>

namespace talvoro {

void Announce(QLabel* line, const QString& text) {
    // The name is set before the text: a label without a name of its own would announce the
    // text change as well, and the state would be heard twice.
    const bool repeated = line->accessibleName() == text;
    line->setAccessibleName(text);
    line->setText(text);
    if (repeated) {
        QAccessibleEvent event(line, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace talvoro
