#pragma once

#include <QString>
#include <functional>

class QKeyEvent;
class QObject;

// Key handling attached to a control from outside it, for the windows that give several
// boxes the same typing rules or a key of their own.
namespace talvoro {

// Calls `handler` for every key press sent to `target`; the press goes no further when the
// handler returns true. The hook lives as long as `target`.
void OnKeyPress(QObject* target, std::function<bool(QKeyEvent*)> handler);

// A typing filter: a typed character that is not one of `allowed` is dropped. Presses that
// type nothing (arrows, Delete) and shortcuts with Ctrl pass.
void AcceptOnly(QObject* target, const QString& allowed);

}  // namespace talvoro
