#include "sipstack/engine_config.h"

#include <bctoolbox/list.h>

#include <cstring>

#include "sipstack/sip_transport.h"

namespace sipstack {
namespace {

// No history database, no video, DTMF as RTP events by default.
constexpr const char* kCoreConfig =
    "[sip]\n"
    "use_info=0\n"
    "use_rfc2833=1\n"
    "[storage]\n"
    "uri=null\n"
    "[video]\n"
    "capture=0\n"
    "display=0\n"
    "automatically_initiate=0\n"
    "automatically_accept=0\n";

// ALSA's default device: where the desktop's sound server has its default output and input
// (the PulseAudio and PipeWire ALSA plugins follow the server's current default at every
// opening), or the default card on a system without one. The engine's own choice is the
// first device the sound server lists, which need not be the default.
constexpr const char* kDefaultDriver = "ALSA";
constexpr const char* kDefaultDeviceName = "default";

}  // namespace

LinphoneConfig* NewCoreConfig() {
    LinphoneConfig* config = linphone_config_new_from_buffer(kCoreConfig);
    AddNatOptions(config);
    return config;
}

void ConfigureCore(LinphoneCore* core, const EngineSettings& settings) {
    linphone_core_set_call_logs_database_path(core, ":memory:");
    linphone_core_set_zrtp_secrets_file(core, ":memory:");
    linphone_core_set_ring(core, nullptr);
    linphone_core_set_ringback(core, nullptr);
    linphone_core_enable_video_capture(core, FALSE);
    linphone_core_enable_video_display(core, FALSE);
    // A further incoming call is answered 486 Busy Here by the core itself.
    linphone_core_set_max_calls(core, 1);
    linphone_core_set_audio_port(core, -1);
    if (!settings.userAgent.empty())
        linphone_core_set_user_agent(core, settings.userAgent.c_str(), nullptr);
    // With GRUU the core puts the registrar's public GRUU in its Contact, an address
    // without port that only a registrar resolving GRUUs can route (many do not); in-dialog
    // requests then miss the client. Its own address and port reach it through any proxy.
    linphone_core_remove_supported_tag(core, "gruu");
    UseTransport(core, SipTransport::kUdp, settings.localPort);
    ApplyNatPolicy(core, settings.nat);
}

void UseDefaultSoundDevices(LinphoneCore* core) {
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t* item = devices; item; item = bctbx_list_next(item)) {
        auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(item));
        const char* driver = linphone_audio_device_get_driver_name(device);
        const char* name = linphone_audio_device_get_device_name(device);
        if (!driver || !name || std::strcmp(driver, kDefaultDriver) != 0 ||
            std::strcmp(name, kDefaultDeviceName) != 0)
            continue;
        const char* id = linphone_audio_device_get_id(device);
        const auto capabilities = linphone_audio_device_get_capabilities(device);
        if (capabilities & LinphoneAudioDeviceCapabilityPlay) {
            linphone_core_set_playback_device(core, id);
            linphone_core_set_ringer_device(core, id);
        }
        if (capabilities & LinphoneAudioDeviceCapabilityRecord)
            linphone_core_set_capture_device(core, id);
    }
    bctbx_list_free_with_data(devices, [](void* device) {
        linphone_audio_device_unref(static_cast<LinphoneAudioDevice*>(device));
    });
}

}  // namespace sipstack
