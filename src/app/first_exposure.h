#pragma once

#include <QObject>
#include <functional>

namespace talvoro {

// Runs work once the first window of the program has been exposed and painted: loading
// that would compete with the window's own start (the dynamic loader's lock, the CPU)
// waits until the user sees something. The work runs on the event loop, once, and not
// at all when context is destroyed first.
void RunAfterFirstExposure(QObject* context, std::function<void()> work);

}  // namespace talvoro
