#include "support/text_fit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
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
        if (control->sizeHint().width() > control->width()) clipped << Describe(control, text);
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
