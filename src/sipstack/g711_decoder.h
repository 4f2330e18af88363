#pragma once

#include <mediastreamer2/msfactory.h>

// G.711 decoders (mu-law and A-law) that conceal lost packets themselves: a lost stretch is
// filled by repeating the last pitch period heard, so that a voice or tone carries on in step
// and fades out only when the loss lasts, and the sound that follows is faded in over it.
// The media library's own decoders leave loss to its generic concealment, which fills a lost
// 20-ms packet with some 25 ms of weak sound whose phase jumps at its start and in its middle.
namespace sipstack {

// The decoders' names in the media library.
inline constexpr const char* kMuLawDecoderName = "TalvoroUlawDec";
inline constexpr const char* kALawDecoderName = "TalvoroAlawDec";

// Registers both decoders with a media library's factory, ahead of the library's own.
void RegisterG711Decoders(MSFactory* factory);

}  // namespace sipstack
