#pragma once

#include <httplib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace talvoro::test {

// An HTTP or HTTPS server on a free loopback port. Register handlers on `http`, then Start().
class LoopbackServer {
  public:
    LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}
    // An https server with the certificate and private key of the two PEM files.
    LoopbackServer(const std::string& certificateFile, const std::string& keyFile)
        : LoopbackServer(
              std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str()),
              "https") {}
    ~LoopbackServer() {
        http.stop();
        if (thread_.joinable()) thread_.join();
    }
    void Start() {
        thread_ = std::thread([this] { http.listen_after_bind(); });
    }
    std::string Url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }

  private:
    LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
        : server_(std::move(server)),
          scheme_(std::move(scheme)),
          port_(server_->bind_to_any_port("127.0.0.1")) {}

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_;
    std::thread thread_;

  public:
    httplib::Server& http = *server_;
};

// Processes events until `done` holds or `ms` milliseconds have passed; whether it holds.
inline bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

}  // namespace talvoro::test
