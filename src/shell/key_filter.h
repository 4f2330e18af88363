#pragma once

#include <QString>
#include <functional>

class QKeyEvent;
class QLabel;
class QObject;

// Key handling attached to a control from outside it, for the windows that give several
// boxes the same typing rules or a key of their own.
namespace talvoro {

// Calls `handler` for every key press sent to `target`; the press goes no further when the
// handler returns true. The hook lives as long as `target`.
void OnKeyPress(QObject* target, std::function<bool(QKeyEvent*)> handler);

// A typing filter: a press that types a printable character not in `allowed` is dropped.
// Presses whose text is a control character are editing and focus keys (backspace, and on
// X11 also Delete "\x7f" and Tab "\t") and pass, as do presses that type nothing (arrows)
// and shortcuts with Ctrl.
void AcceptOnly(QObject* target, const QString& allowed);

// The typing filter of every phone-number box: digits, "*", "#" and blanks.
void AcceptNumberKeys(QObject* target);

// A text that works as a link by a click alone becomes usable without a mouse: Tab reaches
// it, a dotted frame shows its focus, and Enter or Space call `activate` as a click does.
void ActivateByKeys(QLabel* link, std::function<void()> activate);

}  // namespace talvoro
