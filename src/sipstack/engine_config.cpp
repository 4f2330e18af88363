#include "sipstack/engine_config.h"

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

// A call that has heard no media for this long has lost its network (or its far end) and is
// ended, rather than left open in silence until somebody hangs up.
constexpr int kNoMediaTimeoutSeconds = 30;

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
    linphone_core_set_nortp_timeout(core, kNoMediaTimeoutSeconds);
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

}  // namespace sipstack
