#pragma once

#include <QObject>
#include <functional>

namespace talvoro {

// Runs work once the next window of the program to appear has been exposed and painted:
// loading or asking the network for what can wait (the dynamic loader's lock, the CPU, a
// round trip) waits until the user sees the window. The work runs on the event loop,
// once, and not at all when context is destroyed first.
void RunAfterNextExposure(QObject* context, std::function<void()> work);

}  // namespace talvoro
