#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace talvoro {

// Runs requests one after the other on a thread that lives as long as the process, for
// work that may block (a keyring prompt waiting for the user, a sound server that is slow
// to answer) and so must not run on the window thread: a request never overtakes the one
// added before it. The thread is never joined, so that a request that never returns holds
// no exit; make each instance with new and keep it for the life of the process.
class RequestThread {
  public:
    RequestThread();
    RequestThread(const RequestThread&) = delete;
    RequestThread& operator=(const RequestThread&) = delete;

    void Add(std::function<void()> request);

  private:
    ~RequestThread() = default;
    void Serve();

    std::mutex mutex_;
    std::condition_variable added_;
    std::deque<std::function<void()>> requests_;
};

// Runs answer on the window thread, unless receiver is gone by then. A request thread
// takes the receiver's guard from the window thread with the request, since a plain
// pointer it holds may be left dangling at any time.
void OnWindowThread(QPointer<QObject> receiver, std::function<void()> answer);

}  // namespace talvoro
