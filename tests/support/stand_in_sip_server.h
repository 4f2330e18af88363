#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A SIP server's port on 127.0.0.1 that answers nothing and catches what is sent to it: UDP
// and, unless udpOnly, TCP on the same port, as a server offering both does.
namespace talvoro::test {

struct CaughtRequest {
    std::string text;       // empty: none came
    std::string transport;  // "UDP" or "TCP"
};

class StandInSipServer {
  public:
    explicit StandInSipServer(bool udpOnly = false);
    ~StandInSipServer();
    StandInSipServer(const StandInSipServer&) = delete;
    StandInSipServer& operator=(const StandInSipServer&) = delete;

    // 0 when no port could be bound.
    int port() const { return port_; }
    // The next request of method within timeout; other requests are passed over.
    CaughtRequest Next(const std::string& method, std::chrono::milliseconds timeout);
    // Waits up to timeout for a TCP connection opened and closed with nothing sent on it, as
    // the engine's look whether the server takes TCP is.
    bool AwaitUnusedConnection(std::chrono::milliseconds timeout);

  private:
    struct Connection {
        int fd;
        std::string received;
    };

    // Reads what arrives until a request of method comes, done() holds or timeout passes.
    CaughtRequest Serve(const std::string& method, const std::function<bool()>& done,
                        std::chrono::milliseconds timeout);
    void Accept();
    std::string ReadConnections(const std::string& method);

    int udp_ = -1;
    int tcp_ = -1;
    int port_ = 0;
    std::vector<Connection> connections_;
    int unusedConnections_ = 0;
};

}  // namespace talvoro::test
