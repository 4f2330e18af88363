#pragma once

#include <linphone/core.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

// Which sound device each role uses and the sounds played while a call is set up. The
// system's default device is ALSA's "default": where the desktop's sound server has its
// default output and input, or the default card without one. TALVORO_SOUND_DRIVER
// ("PulseAudio") puts the roles without a chosen device on that driver's first device instead.
namespace sipstack {

class SoundDevices {
  public:
    using Clock = std::chrono::steady_clock;
    enum Role { kMicrophone, kSpeaker, kRinger, kRoles };
    enum Sound { kRing, kRingback, kBusy, kSounds };

    SoundDevices() = default;
    ~SoundDevices();
    SoundDevices(const SoundDevices&) = delete;
    SoundDevices& operator=(const SoundDevices&) = delete;

    // The devices the core sees, one a line: "in\tNAME", "out\tNAME" or "inout\tNAME".
    static std::string List(LinphoneCore* core);
    // The roles (SIP_SOUND_*) whose device, chosen by name ("" for the default), is not in
    // list (in List's form) with what the role needs.
    static int MissingRoles(const std::string& list, const std::array<std::string, kRoles>& chosen);

    // Chooses the devices by name ("" for the default) and puts each role on its device.
    // Returns the roles (SIP_SOUND_*) whose device is not there: they use the default.
    int Choose(LinphoneCore* core, const std::string& microphone, const std::string& speaker,
               const std::string& ringer);
    // Puts each role on its chosen device, or on the default while that one is missing;
    // calls under way move with their role. Returns the roles whose device is missing.
    int Apply(LinphoneCore* core);
    // Reads the device list again and puts each role where it belongs now: a chosen device
    // that went away hands its role to the default rather than leaving the next ring or call
    // without sound, and takes it back when it returns. True when call audio moved onto its
    // chosen device: the sound server moves a call's streams off a device that goes away by
    // itself, never onto one that comes, so the calls under way must restart their audio.
    bool Reload(LinphoneCore* core);
    // Without word from the sound server: whether a device is chosen and the last look at
    // the list is a few seconds old, in which case the next is due a few seconds later.
    bool ReloadDue(Clock::time_point now);

    // Before a call is placed or answered: the echo canceller is on unless the speaker is
    // worn on the head, as its type, its name or the sound server says. Asked for each call,
    // since plugging in a headset changes the server's default output while the device
    // stays "default"; calls under way keep theirs.
    void PrepareCall(LinphoneCore* core);

    void SetSounds(LinphoneCore* core, const std::string& ring, const std::string& ringback,
                   const std::string& busy);
    void SetVolume(LinphoneCore* core, int speaker, int microphone);

  private:
    // Hands the core the call sounds: the ring plays on the ringer, ringback and busy tone
    // where the call is heard. On a chosen device they play at the speaker volume (scaled
    // copies in a folder of our own); the default device has the system mixer for that.
    void InstallSounds(LinphoneCore* core);
    // The path of a copy of a 16-bit PCM wave file scaled by factor; "" when it cannot be made.
    std::string ScaledCopy(const std::string& file, const char* name, double factor);
    bool RoleOnChosenDevice(Role role) const;
    // The role's volume as a share of full scale on a chosen device; 1 on the default.
    double VolumeFactor(Role role) const;

    std::array<std::string, kRoles> chosen_;
    std::array<std::string, kRoles> applied_;  // device id each role is on now
    std::array<std::string, kSounds> sounds_;
    int speakerVolume_ = 65535;
    int microphoneVolume_ = 65535;
    std::filesystem::path scaledDir_;
    // What the core was last given: the files and the ringer's and speaker's volume.
    using Installed = std::tuple<std::array<std::string, kSounds>, double, double>;
    std::optional<Installed> installed_;
    Clock::time_point nextWatch_{};
};

}  // namespace sipstack
