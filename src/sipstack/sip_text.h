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

// The caller as the user reads it: the number (the URI's user part) followed at once by
// "<uri>". A display name the far end sent is left out: the number is what is shown, logged
// and dialled back. Without a user part the text is just "<uri>".
std::string CallerText(std::string_view userName, std::string_view uri);

// The status reported for a refused call: a callee who cannot be reached (404 Not Found,
// 480 Temporarily Unavailable) is reported as 420, the code the client shows as "not
// online"; every other status as it came.
inline constexpr int kNotOnlineStatus = 420;
int ReportedCallStatus(int sipStatus);

// Whether a sound device's name says it is worn on the head ("USB Headset", "Headphones",
// "earbuds"), in any case: its microphone barely hears its earpieces.
bool NamesAHeadset(std::string_view deviceName);

// Which side of a SIP transaction the engine was: the sender of the request ("uac") or the
// one that answered it ("uas").
enum class SipRole { kClient, kServer };

// The session interval, in seconds, of a call whose last session-timer message (its
// Session-Expires and Allow header values, from a transaction in which the engine played
// ownRole) makes the engine the refresher while the far end allows no UPDATE: such a call
// must be refreshed with re-INVITEs. The refresher is named by its role in that transaction:
// "refresher=uac" in the answer to the engine's INVITE, "refresher=uas" or none in a far
// end's INVITE (the engine's answer then names itself). Nothing otherwise, and for a message
// without an Allow header (the engine's own refresh then applies).
std::optional<int> ReinviteRefreshInterval(std::string_view sessionExpires, std::string_view allow,
                                           SipRole ownRole);

// Whether the sound server's account of an output says it is worn on the head: its form
// factor ("headset", "headphone") or its active port's name ("analog-output-headphones",
// "headset-output"). A speaker, a handsfree kit or a port of no such name says not.
bool OutputOnTheHead(std::string_view formFactor, std::string_view activePort);

}  // namespace sipstack
