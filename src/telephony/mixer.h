#pragma once

#include <cstdint>

// The volume of the default sound card's speaker and microphone lines, on a 0 … 65535
// scale, through the ALSA simple mixer.
namespace talvoro {

enum MixerLine : std::uint8_t { kSpeakers = 0, kMicrophone = 1, kWaveOut = 2, kSynthesizer = 3 };

enum class MixerResult {
    Done,
    NoMixer,    // no sound card: nothing to do
    NoLine,     // the card lacks this line: nothing to do
    NoControl,  // the line has no volume control
    Refused,    // the card refused the value
};

// Sets the volume of `line` to `value` (0 … 65535, spread over the control's own range).
MixerResult SetMixerVolume(std::uint8_t line, std::uint16_t value);

// `value` of 0 … 65535 spread over a control's range `min` … `max`.
long MixerValue(std::uint16_t value, long min, long max);

}  // namespace talvoro
