#pragma once

#include <string>

// Asks the desktop's sound server (PulseAudio, or PipeWire through its PulseAudio service)
// whether an output is worn on the head. Device names rarely say so, and ALSA's "default"
// never does: the server knows the output's form factor and which port is playing.
namespace sipstack {

// The output whose description is `description`, or the server's default output for "".
// False without a sound server, for an output it does not know, or when it does not answer
// within a fraction of a second.
bool SoundServerSaysHeadset(const std::string& description);

}  // namespace sipstack
