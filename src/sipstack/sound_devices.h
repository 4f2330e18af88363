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
// default output and input, or the default card without one.
namespace sipstack {

class SoundDevices {
  public:
    using Clock = std::chrono::steady_clock;

    SoundDevices() = default;
    ~SoundDevices();
    SoundDevices(const SoundDevices&) = delete;
    SoundDevices& operator=(const SoundDevices&) = delete;

    // The devices the core sees, one a line: "in\tNAME", "out\tNAME" or "inout\tNAME".
    static std::string List(LinphoneCore* core);

    // Chooses the devices by name ("" for the default) and puts each role on its device.
    // Returns the roles (SIP_SOUND_*) whose device is not there: they use the default.
    int Choose(LinphoneCore* core, const std::string& microphone, const std::string& speaker,
               const std::string& ringer);
    // Puts each role on its chosen device, or on the default while that one is missing;
    // calls under way move with their role. Returns the roles whose device is missing.
    int Apply(LinphoneCore* core);
    // While a device is chosen the list is read again every few seconds: a chosen device
    // that goes away hands its role to the default (a call under way moves with it) rather
    // than leaving the next ring or call without sound, and takes it back when it returns.
    void Watch(LinphoneCore* core, Clock::time_point now);

    void SetSounds(LinphoneCore* core, const std::string& ring, const std::string& ringback,
                   const std::string& busy);
    void SetVolume(LinphoneCore* core, int speaker, int microphone);

    enum Role { kMicrophone, kSpeaker, kRinger, kRoles };
    enum Sound { kRing, kRingback, kBusy, kSounds };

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
