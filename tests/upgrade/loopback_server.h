#pragma once

#include <httplib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <string>
#include <thread>

namespace talvoro::test {

// An HTTP server on a free loopback port. Register handlers on `http`, then Start().
class LoopbackServer {
  public:
    LoopbackServer() : port_(http.bind_to_any_port("127.0.0.1")) {}
    ~LoopbackServer() {
        http.stop();
        if (thread_.joinable()) thread_.join();
    }
    void Start() {
        thread_ = std::thread([this] { http.listen_after_bind(); });
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

    httplib::Server http;

  private:
    int port_;
    std::thread thread_;
};

// Processes events until `done` holds or `ms` milliseconds have passed; whether it holds.
inline bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

}  // namespace talvoro::test
