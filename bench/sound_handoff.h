#pragma once

#include <chrono>
#include <optional>
#include <string>

// What the benchmark sees at the client's edges, without changing the client: the moment
// a sound starts being handed to the sound system, and the moment a SIP message arrived
// at the engine's socket. The executable defines the functions the engine's libraries
// call for both (PulseAudio's and ALSA's sample writes, recvfrom), notes what passes and
// forwards each call to the real one.
namespace handoff {

using Clock = std::chrono::steady_clock;

// The first moment at or after `after` when a loud sample was handed to the sound system
// following a quiet spell: the start of a sound. Waits up to `wait` for it.
std::optional<Clock::time_point> SoundStartAfter(Clock::time_point after,
                                                 std::chrono::milliseconds wait);

// When the kernel received the first SIP message beginning with `start` ("INVITE ",
// "SIP/2.0 180 ") that the engine read after `after`. Known once the engine has read a
// message from the socket before: the first read turns the socket's receive stamps on.
std::optional<Clock::time_point> ArrivalAfter(const std::string& start, Clock::time_point after);

}  // namespace handoff
