/*
 * Test helper that runs an HTTP CONNECT proxy on a background thread, listening on a loopback port
 * the system chooses. The constructor binds port 0 and reads the assigned port back with
 * getsockname, then starts Serve. Serve polls the listener every 50 ms and handles each accepted
 * client to the end before accepting the next. Handle reads up to the blank line and records the
 * request under mutex_, so Requests() can copy it from the test thread; it then either refuses
 * with 407 or connects to the loopback port named after the colon and relays bytes both ways. The
 * destructor sets stop_, which each loop checks whenever a 50 ms poll times out, and joins the
 * thread.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talvoro::test {

// A proxy on a free loopback port that answers CONNECT and relays the tunnel to the named
// loopback port. With `credentials` ("Basic ..." of Proxy-Authorization) it answers 407 until
// a CONNECT carries them. Connections are served one after the other.
class ConnectProxy {
  public:
    explicit ConnectProxy(std::string credentials = {}) : credentials_(std::move(credentials)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // size is both input and output for getsockname. Because sin_port was left 0, the call
        // reports the port the kernel assigned.
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 8);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // The thread starts last, once port_ and the listener are ready.
        thread_ = std::thread([this] { Serve(); });
    }
    ~ConnectProxy() {
        // Every loop re-checks stop_ at least every 50 ms, so join returns soon even while a
        // client is connected.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // The CONNECT requests received, headers included.
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    bool Readable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        // The 50 ms timeout bounds how long any loop goes without looking at stop_.
        return ::poll(&entry, 1, 50) > 0;
    }
    void Serve() {
        while (!stop_) {
            if (!Readable(listener_)) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) Handle(client);
        }
    }
    void Handle(int client) {
        std::string request;
        char buffer[4096];
        // Reading stops at the end of the headers. Bytes that arrive after it in the same read
        // stay in request and are never forwarded to the target.
        while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
            if (!Readable(client)) continue;
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // The credentials must appear verbatim after "Proxy-Authorization: ", or the client gets
        // the 407 and is closed.
        if (!credentials_.empty() &&
            request.find("Proxy-Authorization: " + credentials_) == std::string::npos) {
            Send(client,
                 "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                 "realm=\"proxy\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(client);
            return;
        }
        size_t colon = request.find(':', request.find(' ') + 1);
        int target = Connect(std::atoi(request.c_str() + colon + 1));
        Send(client, "HTTP/1.1 200 Connection established\r\nX-Proxy: tunnel\r\n\r\n");
        Relay(client, target);
        ::close(target);
        ::close(client);
    }
    static int Connect(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }
    static void Send(int fd, const std::string& text) {
        ssize_t ignored = ::write(fd, text.data(), text.size());
        (void)ignored;
    }
    void Relay(int a, int b) {
        char buffer[16384];
        while (!stop_) {
            pollfd entries[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(entries, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or error also leads to a read, which then returns 0 or less and ends
                // the relay.
                if (!(entries[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::read(entries[i].fd, buffer, sizeof buffer);
                if (n <= 0) return;
                // Whatever one side sent is written to the other; entries[1 - i] is the peer of
                // entries[i].
                Send(entries[1 - i].fd, std::string(buffer, static_cast<size_t>(n)));
            }
        }
    }

    std::string credentials_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace talvoro::test
