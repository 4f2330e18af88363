#include "sipstack/sound_devices.h"

#include <bctoolbox/list.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "sipstack/headset_check.h"
#include "sipstack/sip_text.h"
#include "sipstack/sipstack.h"

namespace sipstack {
namespace {

using namespace std::chrono_literals;

// ALSA's default device: where the desktop's sound server has its default output and input
// (the PulseAudio and PipeWire ALSA plugins follow the server's current default at every
// opening), or the default card on a system without one. The engine's own choice is the
// first device the sound server lists, which need not be the default.
constexpr const char* kDefaultDevice = "ALSA: default";
constexpr auto kWatchInterval = 3s;
constexpr int kFullVolume = 65535;
// A volume of 0 as a gain: below the 16-bit noise floor.
constexpr float kSilentDb = -48;

constexpr LinphoneAudioDeviceCapabilities kRoleNeeds[] = {
    LinphoneAudioDeviceCapabilityRecord,  // microphone
    LinphoneAudioDeviceCapabilityPlay,    // speaker
    LinphoneAudioDeviceCapabilityPlay,    // ringer
};
constexpr int kRoleBits[] = {SIP_SOUND_MICROPHONE, SIP_SOUND_SPEAKER, SIP_SOUND_RINGER};
constexpr const char* kScaledNames[] = {"ring.wav", "ringback.wav", "busy.wav"};

struct DeviceList {
    explicit DeviceList(LinphoneCore* core)
        : items(linphone_core_get_extended_audio_devices(core)) {}
    ~DeviceList() {
        bctbx_list_free_with_data(items, [](void* device) {
            linphone_audio_device_unref(static_cast<LinphoneAudioDevice*>(device));
        });
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    template <class Fn>
    void ForEach(Fn fn) const {
        for (bctbx_list_t* item = items; item; item = bctbx_list_next(item))
            fn(static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(item)));
    }

    // The device of that name able to serve the role; null when there is none.
    LinphoneAudioDevice* Find(const std::string& name,
                              LinphoneAudioDeviceCapabilities needs) const {
        return FindFirst(needs,
                         [&](const LinphoneAudioDevice* device) { return Name(device) == name; });
    }

    // The first device of that driver able to serve the role; null when there is none.
    LinphoneAudioDevice* FindByDriver(const char* driver,
                                      LinphoneAudioDeviceCapabilities needs) const {
        return FindFirst(needs, [&](const LinphoneAudioDevice* device) {
            const char* own = linphone_audio_device_get_driver_name(device);
            return own && std::strcmp(own, driver) == 0;
        });
    }

    template <class Match>
    LinphoneAudioDevice* FindFirst(LinphoneAudioDeviceCapabilities needs, Match match) const {
        LinphoneAudioDevice* found = nullptr;
        ForEach([&](LinphoneAudioDevice* device) {
            if (!found && linphone_audio_device_has_capability(device, needs) && match(device))
                found = device;
        });
        return found;
    }

    // As the user knows it: "PulseAudio: Headset", "ALSA: default".
    static std::string Name(const LinphoneAudioDevice* device) {
        const char* driver = linphone_audio_device_get_driver_name(device);
        const char* name = linphone_audio_device_get_device_name(device);
        return std::string(driver ? driver : "") + ": " + (name ? name : "");
    }

    bctbx_list_t* items;
};

// The device of a role without a chosen one: ALSA's "default", or, when
// TALVORO_SOUND_DRIVER names another of the media library's drivers ("PulseAudio" for its
// direct back end, to measure it), the first device of that driver serving the role.
LinphoneAudioDevice* DefaultDevice(const DeviceList& devices,
                                   LinphoneAudioDeviceCapabilities needs) {
    const char* driver = std::getenv("TALVORO_SOUND_DRIVER");
    LinphoneAudioDevice* device = driver && *driver ? devices.FindByDriver(driver, needs) : nullptr;
    return device ? device : devices.Find(kDefaultDevice, needs);
}

// For later calls, and for the calls under way when the role carries call audio.
void PutRoleOnDevice(LinphoneCore* core, SoundDevices::Role role, LinphoneAudioDevice* device) {
    const char* id = linphone_audio_device_get_id(device);
    if (role == SoundDevices::kRinger) {
        linphone_core_set_ringer_device(core, id);
        return;
    }
    const bool microphone = role == SoundDevices::kMicrophone;
    if (microphone)
        linphone_core_set_capture_device(core, id);
    else
        linphone_core_set_playback_device(core, id);
    for (const bctbx_list_t* item = linphone_core_get_calls(core); item;
         item = bctbx_list_next(item)) {
        auto* call = static_cast<LinphoneCall*>(bctbx_list_get_data(item));
        if (microphone)
            linphone_call_set_input_audio_device(call, device);
        else
            linphone_call_set_output_audio_device(call, device);
    }
}

// What the sound server knows of the device: ALSA's "default" plays on the server's default
// output, a PulseAudio device on the output of its description.
bool ServerSaysHeadset(const LinphoneAudioDevice* device) {
    if (DeviceList::Name(device) == kDefaultDevice) return SoundServerSaysHeadset("");
    const char* driver = linphone_audio_device_get_driver_name(device);
    const char* name = linphone_audio_device_get_device_name(device);
    return driver && name && std::strcmp(driver, "PulseAudio") == 0 && SoundServerSaysHeadset(name);
}

// The echo canceller is most of a call's audio processing (at 48 kHz it costs more than the
// opus encoder) and helps only where the microphone hears the speaker: not with a headset.
void CancelEchoUnlessHeadset(LinphoneCore* core, const LinphoneAudioDevice* speaker) {
    const LinphoneAudioDeviceType type = linphone_audio_device_get_type(speaker);
    const bool headset = type == LinphoneAudioDeviceTypeHeadset ||
                         type == LinphoneAudioDeviceTypeHeadphones ||
                         NamesAHeadset(DeviceList::Name(speaker)) || ServerSaysHeadset(speaker);
    linphone_core_enable_echo_cancellation(core, !headset);
}

// The core's gain "in dB" multiplies the samples by 10^(dB/10) (measured: -12 dB gave a
// sixteenth of the amplitude), so an amplitude factor is 10·log10 of it.
float GainDb(double factor) {
    return factor <= 0 ? kSilentDb
                       : std::max(kSilentDb, 10 * static_cast<float>(std::log10(factor)));
}

std::uint32_t Le32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The samples of a 16-bit PCM wave file multiplied by factor; false for any other file.
bool ScaleWav(std::string& bytes, double factor) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    bool pcm16 = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const size_t size = Le32(bytes, at + 4);
        const size_t body = at + 8;
        if (size > bytes.size() - body) return false;
        if (bytes.compare(at, 4, "fmt ") == 0) {
            pcm16 = size >= 16 && bytes[body] == 1 && bytes[body + 1] == 0 &&
                    bytes[body + 14] == 16 && bytes[body + 15] == 0;
        } else if (bytes.compare(at, 4, "data") == 0 && pcm16) {
            for (size_t i = body; i + 2 <= body + size; i += 2) {
                std::int16_t sample = 0;
                std::memcpy(&sample, bytes.data() + i, 2);
                sample = static_cast<std::int16_t>(std::lround(sample * factor));
                std::memcpy(bytes.data() + i, &sample, 2);
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

}  // namespace

SoundDevices::~SoundDevices() {
    if (scaledDir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(scaledDir_, ignored);
}

std::string SoundDevices::List(LinphoneCore* core) {
    std::string text;
    DeviceList(core).ForEach([&](LinphoneAudioDevice* device) {
        const bool in =
            linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityRecord);
        const bool out =
            linphone_audio_device_has_capability(device, LinphoneAudioDeviceCapabilityPlay);
        if (!in && !out) return;
        text += in && out ? "inout\t" : in ? "in\t" : "out\t";
        text += DeviceList::Name(device) + "\n";
    });
    return text;
}

int SoundDevices::MissingRoles(const std::string& list,
                               const std::array<std::string, kRoles>& chosen) {
    std::set<std::string> inputs;
    std::set<std::string> outputs;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string kind = line.substr(0, tab);
        if (kind != "out") inputs.insert(line.substr(tab + 1));
        if (kind != "in") outputs.insert(line.substr(tab + 1));
    }
    int missing = 0;
    for (Role role : {kMicrophone, kSpeaker, kRinger}) {
        const std::set<std::string>& present = role == kMicrophone ? inputs : outputs;
        if (!chosen[role].empty() && !present.count(chosen[role])) missing |= kRoleBits[role];
    }
    return missing;
}

int SoundDevices::Choose(LinphoneCore* core, const std::string& microphone,
                         const std::string& speaker, const std::string& ringer) {
    chosen_ = {microphone, speaker, ringer};
    const int missing = Apply(core);
    SetVolume(core, speakerVolume_, microphoneVolume_);
    return missing;
}

int SoundDevices::Apply(LinphoneCore* core) {
    const DeviceList devices(core);
    int missing = 0;
    for (Role role : {kMicrophone, kSpeaker, kRinger}) {
        LinphoneAudioDevice* device = nullptr;
        if (!chosen_[role].empty()) {
            device = devices.Find(chosen_[role], kRoleNeeds[role]);
            if (!device) missing |= kRoleBits[role];
        }
        if (!device) device = DefaultDevice(devices, kRoleNeeds[role]);
        if (!device || DeviceList::Name(device) == applied_[role]) continue;
        applied_[role] = DeviceList::Name(device);
        PutRoleOnDevice(core, role, device);
    }
    return missing;
}

void SoundDevices::PrepareCall(LinphoneCore* core) {
    const DeviceList devices(core);
    if (const LinphoneAudioDevice* speaker = devices.Find(applied_[kSpeaker], kRoleNeeds[kSpeaker]))
        CancelEchoUnlessHeadset(core, speaker);
}

bool SoundDevices::Reload(LinphoneCore* core) {
    linphone_core_reload_sound_devices(core);
    const auto before = applied_;
    Apply(core);
    if (before == applied_) return false;
    SetVolume(core, speakerVolume_, microphoneVolume_);
    auto movedOnto = [&](Role role) {
        return applied_[role] != before[role] && RoleOnChosenDevice(role);
    };
    return movedOnto(kMicrophone) || movedOnto(kSpeaker);
}

bool SoundDevices::ReloadDue(Clock::time_point now) {
    const bool anyChosen = std::any_of(chosen_.begin(), chosen_.end(),
                                       [](const std::string& name) { return !name.empty(); });
    if (!anyChosen || now < nextWatch_) return false;
    nextWatch_ = now + kWatchInterval;
    return true;
}

bool SoundDevices::RoleOnChosenDevice(Role role) const {
    return !chosen_[role].empty() && applied_[role] == chosen_[role];
}

void SoundDevices::SetSounds(LinphoneCore* core, const std::string& ring,
                             const std::string& ringback, const std::string& busy) {
    sounds_ = {ring, ringback, busy};
    InstallSounds(core);
}

void SoundDevices::SetVolume(LinphoneCore* core, int speaker, int microphone) {
    speakerVolume_ = speaker;
    microphoneVolume_ = microphone;
    linphone_core_set_playback_gain_db(core, GainDb(VolumeFactor(kSpeaker)));
    linphone_core_set_mic_gain_db(core, GainDb(VolumeFactor(kMicrophone)));
    InstallSounds(core);
}

void SoundDevices::InstallSounds(LinphoneCore* core) {
    // A slider being dragged asks many times for the same sounds.
    const Installed wanted{sounds_, VolumeFactor(kRinger), VolumeFactor(kSpeaker)};
    if (installed_ == wanted) return;
    installed_ = wanted;
    std::array<std::string, kSounds> files;
    for (Sound sound : {kRing, kRingback, kBusy}) {
        const double factor = VolumeFactor(sound == kRing ? kRinger : kSpeaker);
        const std::string copy = sounds_[sound].empty() || factor == 1.0
                                     ? std::string()
                                     : ScaledCopy(sounds_[sound], kScaledNames[sound], factor);
        files[sound] = copy.empty() ? sounds_[sound] : copy;
    }
    auto path = [](const std::string& file) { return file.empty() ? nullptr : file.c_str(); };
    linphone_core_set_ring(core, path(files[kRing]));
    linphone_core_set_ringback(core, path(files[kRingback]));
    linphone_core_set_call_error_tone(core, LinphoneReasonBusy, path(files[kBusy]));
}

double SoundDevices::VolumeFactor(Role role) const {
    if (!RoleOnChosenDevice(role)) return 1.0;
    return std::clamp(role == kMicrophone ? microphoneVolume_ : speakerVolume_, 0, kFullVolume) /
           double(kFullVolume);
}

std::string SoundDevices::ScaledCopy(const std::string& file, const char* name, double factor) {
    if (scaledDir_.empty()) {
        std::error_code error;
        std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? "/tmp" : temp) / "sipstack-sounds-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return {};
        scaledDir_ = pattern;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!ScaleWav(bytes, factor)) return {};
    // Written beside and renamed, so that a sound playing from the old copy goes on.
    const std::filesystem::path copy = scaledDir_ / name;
    const std::filesystem::path next = scaledDir_ / (std::string(name) + ".new");
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::error_code error;
    if (out.flush()) std::filesystem::rename(next, copy, error);
    return out && !error ? copy.string() : std::string();
}

}  // namespace sipstack
