#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvoro {

// True when `argument` names a link the client answers: it opens with "tel:", "sip:",
// "sips:" or "callto:" (in any case).
bool IsCallLink(std::string_view argument);

// The number a tel:, sip: or callto: link asks to dial: %-escapes decoded, the host and
// parameters of a sip: address and the visual separators "-", ".", " ", "(", ")" removed.
// What is left must be an optional "+" followed by digits, "*" and "#" (at least one
// digit, at most 32 characters); anything else gives no number.
std::optional<std::string> DialableNumber(std::string_view link);

}  // namespace talvoro
