#include "sipstack/engine_config.h"

#include <bctoolbox/list.h>
#include <strings.h>

#include <algorithm>
#include <iterator>

#include "sipstack/echo_canceller.h"
#include "sipstack/g711_decoder.h"
#include "sipstack/sip_transport.h"

namespace sipstack {
namespace {

// No history database, no video, DTMF as RTP events by default. No instance id
// ("+sip.instance") in the Contact: it is made anew at every start, and without GRUU or
// outbound flows no server uses it, while it costs every INVITE 63 bytes of the 1300 that
// keep it inside one UDP packet.
constexpr const char* kCoreConfig =
    "[sip]\n"
    "use_info=0\n"
    "use_rfc2833=1\n"
    "[misc]\n"
    "uuid=0\n"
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

struct Codec {
    const char* mimeType;
    int clockRate;
};

// What a call offers, best first: opus between clients, then the codecs telephone gateways
// carry without transcoding (G.722 wideband, G.711 A-law and mu-law). Every other codec is
// off; speex and G.729 ahead of G.711 would invite a gateway to transcode.
constexpr Codec kCodecs[] = {{"opus", 48000}, {"G722", 8000}, {"PCMA", 8000}, {"PCMU", 8000}};

// The suite every SRTP peer must know: each suite offered is a long line of the SDP, and an
// INVITE over UDP must stay inside one IP packet.
constexpr const char* kSrtpSuites = "AES_CM_128_HMAC_SHA1_80";

// Session timers: the interval a call asks for, and the shortest one it accepts from the far
// end (a gateway's 90 s among them). The refresher refreshes at half the interval.
constexpr int kSessionExpiresSeconds = 1800;
constexpr int kSessionExpiresMinimumSeconds = 90;

// The offer leaves out what a voice call does without and costs a line each: extended RTCP
// reports and the implicit RTCP feedback (a gateway uses neither).
void AddMediaOptions(LinphoneConfig* config) {
    linphone_config_set_int(config, "rtp", "rtcp_xr_enabled", 0);
    linphone_config_set_int(config, "rtp", "rtcp_fb_implicit_rtcp_fb", 0);
    linphone_config_set_int(config, "rtp", "rtcp_fb_tmmbr_enabled", 0);
}

bool IsCodec(const LinphonePayloadType* type, const Codec& codec) {
    return strcasecmp(linphone_payload_type_get_mime_type(type), codec.mimeType) == 0 &&
           linphone_payload_type_get_clock_rate(type) == codec.clockRate;
}

// Enables the listed codecs in the listed order, followed by the rest of the engine's codecs
// turned off.
void UseCodecs(LinphoneCore* core) {
    bctbx_list_t* all = linphone_core_get_audio_payload_types(core);
    bctbx_list_t* ordered = nullptr;
    for (const Codec& codec : kCodecs) {
        for (bctbx_list_t* item = all; item; item = item->next) {
            auto* type = static_cast<LinphonePayloadType*>(item->data);
            if (!IsCodec(type, codec)) continue;
            linphone_payload_type_enable(type, TRUE);
            ordered = bctbx_list_append(ordered, type);
        }
    }
    for (bctbx_list_t* item = all; item; item = item->next) {
        auto* type = static_cast<LinphonePayloadType*>(item->data);
        if (std::none_of(std::begin(kCodecs), std::end(kCodecs),
                         [type](const Codec& codec) { return IsCodec(type, codec); })) {
            linphone_payload_type_enable(type, FALSE);
            ordered = bctbx_list_append(ordered, type);
        }
    }
    linphone_core_set_audio_payload_types(core, ordered);
    bctbx_list_free(ordered);
    bctbx_list_free_with_data(all, [](void* type) {
        linphone_payload_type_unref(static_cast<LinphonePayloadType*>(type));
    });
}

// Telephone gateways end a call whose session they do not hear refreshed: the client
// advertises "timer", refreshes when it is the refresher and answers the far end's
// refreshes.
void UseSessionTimers(LinphoneCore* core) {
    linphone_core_enable_session_expires(core, TRUE);
    linphone_core_set_session_expires_value(core, kSessionExpiresSeconds);
    linphone_core_set_session_expires_min_value(core, kSessionExpiresMinimumSeconds);
    linphone_core_set_session_expires_refresher_value(core,
                                                      LinphoneSessionExpiresRefresherUnspecified);
}

// Packets lost at random on a poor link are not congestion. The core's rate control takes
// every report of loss for congestion and answers it with longer packets (40, then 80 ms)
// and a lower bitrate, so that each lost packet then takes a longer piece of speech with it;
// packets of 20 ms at a steady rate lose least of a call's words. (Opus offers already ask
// the far end for its in-band correction data: the library's own format line carries
// "useinbandfec=1".)
// G.711 calls are decoded by the engine's own decoders, which conceal a lost packet in step
// with the sound around it.
void UseMediaSettingsForLoss(LinphoneCore* core) {
    linphone_core_enable_adaptive_rate_control(core, FALSE);
    RegisterG711Decoders(linphone_core_get_ms_factory(core));
}

}  // namespace

LinphoneConfig* NewCoreConfig() {
    LinphoneConfig* config = linphone_config_new_from_buffer(kCoreConfig);
    AddNatOptions(config);
    AddMediaOptions(config);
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
    UseCodecs(core);
    linphone_core_set_srtp_crypto_suites(core, kSrtpSuites);
    UseSessionTimers(core);
    // IPv4 only until a server given by its IPv6 address asks for IPv6 (Engine::UseServer):
    // each IPv6 address of the machine would add two host candidates of some 60 bytes to
    // every offer, and the offer's own address would be an IPv6 one that an IPv4 gateway
    // cannot reach.
    linphone_core_enable_ipv6(core, FALSE);
    UseTransport(core, SipTransport::kUdp, settings.localPort, settings.nat.UsesTurn());
    ApplyNatPolicy(core, settings.nat);
    UseMediaSettingsForLoss(core);
    UseEchoCanceller(core);
}

}  // namespace sipstack
