#pragma once

#include <linphone/core.h>
#include <mediastreamer2/msfactory.h>

// An echo canceller for calls on speakers: a media filter around the desktop's audio
// processing library's echo canceller, told the delay between the speaker and the
// microphone as the filter measures it.
namespace sipstack {

// The filter's name in the media library.
inline constexpr const char* kEchoCancellerName = "TalvoroEchoCanceller";

// Registers the filter with a media library's factory.
void RegisterEchoCanceller(MSFactory* factory);

// Registers the filter with the core's media library and makes it the calls' echo canceller,
// unless TALVORO_ECHO_CANCELLER names another of the media library's filters (MSSpeexEC, its
// speex canceller, for comparison).
void UseEchoCanceller(LinphoneCore* core);

}  // namespace sipstack
