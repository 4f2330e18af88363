/*
 * Serves HTTP on a free loopback port for tests. Every POST, on any path, is recorded and answered
 * with the Answer that the current responder gives for its body. The responder can be swapped at
 * any time. The answer's delay, cookie and per-byte gap let tests script slow or stalling replies.
 * ResponseBody builds the binary bodies such answers carry.
 */
#include "support/loopback_platform.h"

#include <stdexcept>

#include "protocol/codec.h"

namespace talvoro::test {

LoopbackPlatform::LoopbackPlatform() {
    // Until a test scripts something, each request gets a default-constructed Answer.
    respond_ = [](const std::string&) { return Answer{}; };
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        Handle(request, response);
    });
    // Binding before the server thread starts makes the port known once the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the listening thread, so url() can be used as soon as the object exists.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackPlatform::~LoopbackPlatform() {
    // stop makes listen_after_bind return, so join does not block.
    server_.stop();
    thread_.join();
}

std::string LoopbackPlatform::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackPlatform::Script(Answer answer) {
    Respond([answer](const std::string&) { return answer; });
}

void LoopbackPlatform::Respond(std::function<Answer(const std::string&)> respond) {
    std::lock_guard lock(mutex_);
    respond_ = std::move(respond);
}

std::vector<LoopbackPlatform::Request> LoopbackPlatform::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackPlatform::Handle(const httplib::Request& request, httplib::Response& response) {
    Request recorded{request.method, request.path, request.version, request.body, {}};
    for (const auto& [name, value] : request.headers)
        if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0)
            recorded.headers.emplace(name, value);
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(recorded);
        // Recording and answering happen under one lock, so requests_ already holds this request
        // when respond_ runs.
        answer = respond_(request.body);
    }
    // Slept outside the lock, so a slow answer does not hold up other requests or the test's calls
    // to Requests and Respond.
    std::this_thread::sleep_for(answer.delay);
    response.status = answer.status;
    if (!answer.setCookie.empty()) response.set_header("Set-Cookie", answer.setCookie);
    if (answer.gap.count() == 0) {
        response.set_content(answer.body, "application/octet-stream");
        return;
    }
    // With a gap, the body goes out one byte per call after each pause: a 10-byte body with a 50
    // ms gap takes about half a second to arrive.
    response.set_content_provider(
        answer.body.size(), "application/octet-stream",
        [body = answer.body, gap = answer.gap](size_t offset, size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(gap);
            sink.write(body.data() + offset, 1);
            return true;
        });
}

std::string ResponseBody(std::uint8_t command, int status,
                         const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::vector<WireAttribute> wire;
    for (const auto& [name, value] : attributes) {
        // Attributes keep their given order; each name becomes its type number, and its value is
        // encoded for that type.
        const std::uint8_t typeno = AttrTypeOf(name);
        wire.push_back({typeno, EncodeResponseText(typeno, value)});
    }
    const TRegAry message = EncodeResponse(command, status, wire).value();
    return std::string(message.begin(), message.end());
}

}  // namespace talvoro::test
