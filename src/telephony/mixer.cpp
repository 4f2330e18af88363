/*
 * Sets one volume on the default ALSA card's simple mixer per call. Each call opens, attaches and
 * loads the mixer anew, finds the element named for the line, spreads the 0 … 65535 value over
 * that element's own range and sets all of its channels. The unique_ptr closes the mixer on every
 * return, failures included.
 */
#include "telephony/mixer.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace talvoro {
namespace {

struct Line {
    const char* name;
    bool capture;
};

// The simple-mixer elements that stand for each line.
Line LineOf(std::uint8_t line) {
    // kSpeakers and any unknown line both fall to "Master".
    switch (line) {
        case kMicrophone:
            return {"Capture", true};
        case kWaveOut:
            return {"PCM", false};
        case kSynthesizer:
            return {"Synth", false};
        default:
            return {"Master", false};
    }
}

using Mixer = std::unique_ptr<snd_mixer_t, decltype(&snd_mixer_close)>;

Mixer OpenDefaultMixer() {
    snd_mixer_t* raw = nullptr;
    // A failure at any step returns an empty handle; a mixer that was opened is closed by `mixer`
    // going out of scope.
    if (snd_mixer_open(&raw, 0) < 0) return {nullptr, snd_mixer_close};
    Mixer mixer(raw, snd_mixer_close);
    if (snd_mixer_attach(raw, "default") < 0 ||
        snd_mixer_selem_register(raw, nullptr, nullptr) < 0 || snd_mixer_load(raw) < 0)
        return {nullptr, snd_mixer_close};
    return mixer;
}

}  // namespace

long MixerValue(std::uint16_t value, long min, long max) {
    // Rounded to nearest, and the ends map exactly: for 0 … 100, value 0 gives 0, 32768 gives 50,
    // 65535 gives 100.
    return min + static_cast<long>((static_cast<long long>(max - min) * value + 32767) / 65535);
}

MixerResult SetMixerVolume(std::uint8_t line, std::uint16_t value) {
    Mixer mixer = OpenDefaultMixer();
    if (!mixer) return MixerResult::NoMixer;
    const Line wanted = LineOf(line);
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, wanted.name);
    snd_mixer_elem_t* element = snd_mixer_find_selem(mixer.get(), id);
    // The card lacks an element of that name.
    if (!element) return MixerResult::NoLine;
    long min = 0, max = 0;
    if (wanted.capture) {
        if (!snd_mixer_selem_has_capture_volume(element)) return MixerResult::NoControl;
        snd_mixer_selem_get_capture_volume_range(element, &min, &max);
        return snd_mixer_selem_set_capture_volume_all(element, MixerValue(value, min, max)) < 0
                   ? MixerResult::Refused
                   : MixerResult::Done;
    }
    if (!snd_mixer_selem_has_playback_volume(element)) return MixerResult::NoControl;
    snd_mixer_selem_get_playback_volume_range(element, &min, &max);
    return snd_mixer_selem_set_playback_volume_all(element, MixerValue(value, min, max)) < 0
               ? MixerResult::Refused
               : MixerResult::Done;
}

}  // namespace talvoro
