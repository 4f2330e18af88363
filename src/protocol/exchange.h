#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/request.h"

namespace talvoro {

struct ExchangeResult {
    TRegAry body;             // empty after a transport failure
    std::int32_t status = 0;  // "Replay-Status" of the body; kTransportFailure on failure
    std::int32_t length = 0;  // byte length of `body`
};

// Posts one encoded message through the current platform client and reads the result code
// of the answer. Any failure of the post gives kTransportFailure and an empty body.
ExchangeResult HttpExchange(std::span<const std::uint8_t> message);

// The "Accept-Language" value of a language name: "zh-tw", "en-us" or "zh-cn".
std::string_view AcceptLanguageOf(std::string_view language);

// Appends "Accept-Language" for ClientState.language, encodes and posts `request`, and
// writes Response, ReplayLen, ReplayStatus and ReplayMessage ("成功" when the code is
// `commandOK`, else ResultText of the code). A request of more than ten parameters of its
// own is not sent and fails as a transport failure; one over the 65535 bytes a message can
// hold is not sent and fails with kRequestTooLong. Returns ReplayLen.
std::int32_t SendCommand(TCOMM_REQUEST& request);

}  // namespace talvoro
