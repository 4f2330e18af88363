#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvoro {

// The client's own code for a failed exchange: no connection, time-out, an HTTP error, or a
// request that could not be sent.
inline constexpr std::int32_t kTransportFailure = 999;
// The client's own code for a request refused before sending: the message would exceed the
// 65535 bytes the wire format can hold.
inline constexpr std::int32_t kRequestTooLong = 997;
inline constexpr std::int32_t kLastResultCode = 223;

// The message of a successful exchange; operations that hand back data append it directly.
inline constexpr std::string_view kSuccess = "成功";

// The success test of every operation: the message begins with "成功".
constexpr bool IsSuccess(std::string_view message) {
    return message.starts_with(kSuccess);
}

// The data a successful operation appended to "成功"; empty for any other message.
constexpr std::string_view AfterSuccess(std::string_view message) {
    return IsSuccess(message) ? message.substr(kSuccess.size()) : std::string_view();
}

// The message of a result code in the current language (ClientState.language): the fixed
// text of codes 1 … 223, the language file's main/msg76 for 999 and main/msgTooLong for 997,
// and for any other code a generic text that shows the number.
std::string ResultText(std::int32_t code);

}  // namespace talvoro
