#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "platform_service.h"

// The request log: one JSON object per line for each request, appended and flushed at once
// so that a reader sees every exchange as soon as it is answered. Password values are
// written as kRedacted, and a new log is created readable by its owner only.
namespace talvoro::platformd {

inline constexpr std::string_view kRedacted = "***";

class RequestLog {
  public:
    // Opens `path` for appending, creating it with mode 0600; check ok() afterwards.
    explicit RequestLog(const std::string& path);
    bool ok() const { return out_.good(); }

    // A decoded request and its answer.
    void Write(const PlatformRequest& request, const PlatformAnswer& answer);
    // A request that was not answered with a message: the HTTP status and why.
    void WriteRejected(int httpStatus, std::string_view reason, size_t bodySize);

  private:
    void WriteLine(const std::string& line);

    std::mutex mutex_;
    std::ofstream out_;
};

// `text` as a JSON string literal, quotes included. Bytes that are not valid UTF-8 are
// written as \u00XX of the byte, so the line stays valid JSON.
std::string JsonString(std::string_view text);

}  // namespace talvoro::platformd
