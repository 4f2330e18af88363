// A far end that offers DTLS-SRTP and nothing else: a user agent of its own on the SIP
// library, not on the engine, since the engine never offers DTLS.
//
//   talvoro-dtls-phone FROM TARGET
//
// Calls the SIP URI TARGET as the SIP URI FROM (without registering) and reports on standard
// output, one line each: "answered", "encryption dtls" or "encryption none" whenever the
// call's media encryption changes, "failed CODE", "ended". Reads commands on standard input:
// "hangup", "quit" (or the end of input). Its sound goes through the sound server's default
// output and input.
#include <linphone/core.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "support/command_lines.h"

namespace {

constexpr int kIterateMs = 20;

// No history database, no video.
constexpr const char* kConfig =
    "[storage]\n"
    "uri=null\n"
    "[video]\n"
    "capture=0\n"
    "display=0\n";

void Report(const std::string& line) {
    std::cout << line << std::endl;
}

void OnEncryption(LinphoneCore*, LinphoneCall*, bool_t on, const char*) {
    Report(on ? "encryption dtls" : "encryption none");
}

void OnCallState(LinphoneCore*, LinphoneCall* call, LinphoneCallState state, const char*) {
    if (state == LinphoneCallConnected) {
        Report("answered");
    } else if (state == LinphoneCallError) {
        Report("failed " + std::to_string(linphone_error_info_get_protocol_code(
                               linphone_call_get_error_info(call))));
    } else if (state == LinphoneCallEnd) {
        Report("ended");
    }
}

// Its plugin, data and certificate folders: an empty folder of its own, so that no plugin
// of the system's is loaded and the DTLS certificate is made afresh.
LinphoneCore* MakeCore(const std::string& dir) {
    LinphoneFactory* factory = linphone_factory_get();
    linphone_factory_set_msplugins_dir(factory, dir.c_str());
    linphone_factory_set_data_dir(factory, dir.c_str());
    linphone_factory_set_config_dir(factory, dir.c_str());
    LinphoneConfig* config = linphone_config_new_from_buffer(kConfig);
    LinphoneCore* core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (!core) return nullptr;
    linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelFatal);
    LinphoneCoreCbs* cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_call_state_changed(cbs, OnCallState);
    linphone_core_cbs_set_call_encryption_changed(cbs, OnEncryption);
    linphone_core_add_callbacks(core, cbs);
    linphone_core_cbs_unref(cbs);
    linphone_core_set_call_logs_database_path(core, ":memory:");
    linphone_core_set_zrtp_secrets_file(core, ":memory:");
    linphone_core_set_user_certificates_path(core, dir.c_str());
    linphone_core_set_audio_port(core, -1);
    // Sound on the sound server's default output and input, as the client has it.
    linphone_core_set_playback_device(core, "ALSA: default");
    linphone_core_set_capture_device(core, "ALSA: default");
    LinphoneTransports* transports = linphone_factory_create_transports(factory);
    linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_RANDOM);
    linphone_core_set_transports(core, transports);
    linphone_transports_unref(transports);
    linphone_core_set_media_encryption(core, LinphoneMediaEncryptionDTLS);
    linphone_core_set_media_encryption_mandatory(core, TRUE);
    if (linphone_core_start(core) != 0) {
        linphone_core_unref(core);
        return nullptr;
    }
    return core;
}

// Runs one command line; false once the far end should stop.
bool RunCommand(LinphoneCore* core, const std::string& line) {
    if (line == "quit") return false;
    if (line == "hangup")
        linphone_core_terminate_all_calls(core);
    else if (!line.empty())
        Report("unknown " + line);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int usage = talvoro::test::UsageExitStatus(argc, argv, argc == 3,
                                                     "usage: talvoro-dtls-phone FROM TARGET\n");
    if (usage >= 0) return usage;
    std::string dir = (std::filesystem::temp_directory_path() / "dtls-phone-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    dir += "/";  // the library appends names without "/"
    LinphoneCore* core = MakeCore(dir);
    if (!core) return 1;
    linphone_core_set_primary_contact(core, argv[1]);
    if (!linphone_core_invite(core, argv[2])) Report("failed 0");

    std::string pending;
    for (bool running = true; running;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, kIterateMs) > 0)
            running = talvoro::test::ReadCommandLines(
                pending, [core](const std::string& line) { return RunCommand(core, line); });
        linphone_core_iterate(core);
    }
    linphone_core_terminate_all_calls(core);
    linphone_core_stop(core);
    linphone_core_unref(core);
    std::filesystem::remove_all(dir);
    return 0;
}
