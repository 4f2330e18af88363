#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/request.h"

namespace talvoro::test {

// A real HTTP server on a free loopback port that plays the platform: it records every
// request it receives and answers with what the test scripted.
class LoopbackPlatform {
  public:
    struct Request {
        std::string method, path, version, body;
        httplib::Headers headers;  // as sent, without the server's own REMOTE_/LOCAL_ entries
    };
    struct Answer {
        int status = 200;
        std::string body{};
        std::chrono::milliseconds delay{0};  // before the answer starts
        std::chrono::milliseconds gap{0};    // between its bytes, when it trickles
        std::string setCookie{};
    };

    LoopbackPlatform();
    ~LoopbackPlatform();
    LoopbackPlatform(const LoopbackPlatform&) = delete;
    LoopbackPlatform& operator=(const LoopbackPlatform&) = delete;

    std::string url() const;
    void Script(Answer answer);
    // The answer computed from each request body.
    void Respond(std::function<Answer(const std::string&)> respond);
    std::vector<Request> Requests() const;

  private:
    void Handle(const httplib::Request& request, httplib::Response& response);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::function<Answer(const std::string&)> respond_;
    std::vector<Request> requests_;
};

// An answer body: a response message of `status` and the given attributes (UTF-8 values,
// encoded for the wire as the platform does).
std::string ResponseBody(std::uint8_t command, int status,
                         const std::vector<std::pair<std::string, std::string>>& attributes);

}  // namespace talvoro::test
