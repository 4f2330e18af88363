#pragma once

#include <cstdint>
#include <string>

namespace talvoro {

// The client's own code for a failed exchange: no connection, time-out, an HTTP error, or a
// request that could not be sent.
inline constexpr std::int32_t kTransportFailure = 999;
inline constexpr std::int32_t kLastResultCode = 223;

// The message of a result code in the current language (ClientState.language): the fixed
// text of codes 1 … 223, the language file's main/msg76 for 999, and for any other code a
// generic text that shows the number.
std::string ResultText(std::int32_t code);

}  // namespace talvoro
