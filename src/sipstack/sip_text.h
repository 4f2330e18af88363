#pragma once

#include <optional>
#include <string>
#include <string_view>

// Pure text rules of the engine: what goes into a SIP URI and what comes out as caller text.
namespace sipstack {

// The user part of a SIP URI: letters, digits and -_.!~*'() as they are, every other byte
// %-escaped, so "#", "@", ":" or blanks in a dialled number cannot change the URI.
std::string EscapeUserPart(std::string_view user);

// "sip:<escaped user>@<server>", or nothing when user is empty or server is not a plain
// host or host:port (letters, digits, ".", "-", ":" and the brackets of an IPv6 address).
std::optional<std::string> MakeSipUri(std::string_view user, std::string_view server);

// "name" <uri> with the display name, or the user part when there is none; quotes and
// backslashes inside the name are escaped.
std::string CallerText(std::string_view displayName, std::string_view userName,
                       std::string_view uri);

}  // namespace sipstack
