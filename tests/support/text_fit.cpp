#include "support/text_fit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

namespace talvoro::test {
namespace {

QString TextOf(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    return {};
}

QString Describe(const QWidget* control, const QString& text) {
    return control->objectName() + "(" + control->metaObject()->className() + "): " + text;
}

// Shown to the user: visible and at least partly inside the window.
bool OnScreen(const QWidget* control, const QWidget* root) {
    if (!control->isVisibleTo(root)) return false;
    const QRect place(control->mapTo(root, QPoint(0, 0)), control->size());
    return place.intersects(root->rect());
}

// Labels, check boxes and radio buttons need their size hint; a push or tool button's hint
// holds the style's least width, so only its text counts, with a small margin unless the
// button is flat (a link).
int NeededWidth(const QWidget* control, const QString& text) {
    const int textWidth = control->fontMetrics().horizontalAdvance(text);
    if (auto* button = qobject_cast<const QPushButton*>(control))
        return textWidth + (button->isFlat() ? 0 : 6);
    if (qobject_cast<const QToolButton*>(control)) return textWidth + 6;
    return control->sizeHint().width();
}

bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) return true;
    return false;
}

}  // namespace

QString ClippedTexts(const QWidget* root) {
    QStringList clipped;
    for (const QWidget* control : root->findChildren<QWidget*>()) {
        const QString text = TextOf(control);
        if (text.isEmpty() || !OnScreen(control, root)) continue;
        if (auto* label = qobject_cast<const QLabel*>(control); label && label->wordWrap())
            continue;
        if (NeededWidth(control, text) > control->width()) clipped << Describe(control, text);
    }
    return clipped.join('\n');
}

QString ChineseTexts(const QWidget* root) {
    QStringList chinese;
    if (HasChinese(root->windowTitle())) chinese << Describe(root, root->windowTitle());
    for (const QWidget* control : root->findChildren<QWidget*>()) {
        const QString text = TextOf(control);
        if (!OnScreen(control, root) || !HasChinese(text) || text.endsWith("/Language")) continue;
        chinese << Describe(control, text);
    }
    return chinese.join('\n');
}

}  // namespace talvoro::test
