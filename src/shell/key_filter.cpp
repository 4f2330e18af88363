/*
 * Attaches key handling to existing objects through small event filters. OnKeyPress wraps a
 * handler in a hook object that is the target's child, so Qt deletes the hook with the target. The
 * link and typing-filter helpers are both built on it.
 */
#include "shell/key_filter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <algorithm>

namespace talvoro {
namespace {

class KeyPressHook : public QObject {
  public:
    KeyPressHook(QObject* target, std::function<bool(QKeyEvent*)> handler)
        : QObject(target), handler_(std::move(handler)) {
        // The hook is installed on the same object it is parented to, so it lives and dies with
        // it.
        target->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only key presses reach the handler; a true result stops the event before the target sees
        // it.
        if (event->type() == QEvent::KeyPress && handler_(static_cast<QKeyEvent*>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<bool(QKeyEvent*)> handler_;
};

}  // namespace

void OnKeyPress(QObject* target, std::function<bool(QKeyEvent*)> handler) {
    new KeyPressHook(target, std::move(handler));
}

void ActivateByKeys(QLabel* link, std::function<void()> activate) {
    link->setFocusPolicy(Qt::TabFocus);
    link->setStyleSheet("QLabel:focus { border: 1px dotted; }");
    OnKeyPress(link, [activate = std::move(activate)](QKeyEvent* key) {
        // Enter, keypad Enter and Space activate; every other key goes on to the label.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter &&
            key->key() != Qt::Key_Space)
            return false;
        activate();
        return true;
    });
}

void AcceptOnly(QObject* target, const QString& allowed) {
    OnKeyPress(target, [allowed](QKeyEvent* key) {
        // Ctrl shortcuts always pass, whatever character they carry.
        if (key->modifiers() & Qt::ControlModifier) return false;
        const QString text = key->text();
        // True, and so dropped, when any character is printable and not allowed. In a number box
        // "a" is dropped, "5" passes, and Backspace passes because its text is not printable.
        return std::any_of(text.begin(), text.end(),
                           [&](QChar c) { return c.isPrint() && !allowed.contains(c); });
    });
}

void AcceptNumberKeys(QObject* target) {
    AcceptOnly(target, "0123456789*# ");
}

}  // namespace talvoro
