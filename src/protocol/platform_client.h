#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/request.h"

namespace talvoro {

// The HTTP client that carries every platform exchange: one per run, owned by the main
// window. Each post is an HTTP/1.0 request on a fresh connection with the headers
// "Content-Type: application/octet-stream", "Accept: text/html, */*" and the client's
// User-Agent; cookies the platform sets are kept for the life of the object; no proxy, no
// authentication, no redirects. An https address is verified against the system's certificate
// authorities plus those of `caFile` (a PEM file; none when empty); a failed verification fails
// the post like a lost connection, and nothing is ever retried over plain http. Connecting may
// take the connect time-out; once the connection
// stands, the read time-out is the longest wait for the next piece of the answer, and the
// whole exchange ends after the two together, however the server behaves. libcurl is opened by
// the first post, not by the constructor; without it every post fails.
class PlatformClient {
  public:
    PlatformClient(std::string url, std::chrono::milliseconds readTimeout,
                   std::chrono::milliseconds connectTimeout = kDefaultConnectTimeout,
                   std::string caFile = {});
    ~PlatformClient();
    PlatformClient(const PlatformClient&) = delete;
    PlatformClient& operator=(const PlatformClient&) = delete;

    // Posts `message` and returns the body of a 2xx answer; nothing on any failure: no
    // connection, a read time-out, another HTTP status, an answer over kMaxAnswerSize.
    // Exchanges on one client never overlap.
    std::optional<TRegAry> Post(std::span<const std::uint8_t> message);

    const std::string& url() const;

    static constexpr std::size_t kMaxAnswerSize = 16 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The read time-out that the setting termTime gives: whole seconds, 40 when the text is
// empty, not a number or not above zero.
std::chrono::seconds ReadTimeoutOf(std::string_view termTime);

// Makes `client` the one the command operations use; null leaves them without one, and
// every exchange then fails as a transport failure. A client stops being used when it is
// destroyed.
void UsePlatformClient(PlatformClient* client);
PlatformClient* CurrentPlatformClient();

}  // namespace talvoro
