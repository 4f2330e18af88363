#pragma once

#include <linphone/core.h>

// The echo canceller calls use on speakers: a media filter around the desktop's audio
// processing library's echo canceller, told the delay between the speaker and the
// microphone as the filter measures it, in place of the media library's own canceller.
namespace sipstack {

// The filter's name in the media library.
inline constexpr const char* kEchoCancellerName = "TalvoroEchoCanceller";

// Registers the filter with the core's media library and makes it the core's echo canceller
// (or the media library's filter that TALVORO_ECHO_CANCELLER names, to compare them).
void UseEchoCanceller(LinphoneCore* core);

}  // namespace sipstack
