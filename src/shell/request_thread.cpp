/*
 * Add queues a request under the mutex and wakes the single detached thread started by the
 * constructor. That thread runs requests in order. OnWindowThread posts answers to the application
 * object's event loop.
 */
#include "shell/request_thread.h"

#include <QCoreApplication>
#include <thread>

namespace talvoro {

RequestThread::RequestThread() {
    std::thread([this] { Serve(); }).detach();
}

void RequestThread::Add(std::function<void()> request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    added_.notify_one();
}

void RequestThread::Serve() {
    for (;;) {
        std::function<void()> request;
        {
            std::unique_lock lock(mutex_);
            added_.wait(lock, [this] { return !requests_.empty(); });
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        // Runs outside the lock, so Add never waits behind a blocking request.
        request();
    }
}

void OnWindowThread(QPointer<QObject> receiver, std::function<void()> answer) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver = std::move(receiver), answer = std::move(answer)] {
            // The guard is checked when the answer runs, so a receiver deleted after posting drops
            // it.
            if (receiver) answer();
        },
        Qt::QueuedConnection);
}

}  // namespace talvoro
