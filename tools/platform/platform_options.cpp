/*
 * Parses the daemon's command line left to right into PlatformOptions: flags that take a value
 * consume the next argument, one bare argument names the database, and anything else is an error.
 * Checks that involve two options run after the loop, so their order on the line does not matter.
 * On failure the message goes into `error` and nothing is returned.
 */
#include "platform_options.h"

#include <string_view>

#include "sipstack/sip_server.h"

namespace talvoro::platformd {
namespace {

// A decimal number from `low` to `high`; -1 otherwise.
int ParsePort(std::string_view text, int low) {
    // At most five digits keeps stoi from overflowing; 99999 passes this check and is then refused
    // by the range test.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
        return -1;
    }
    const int port = std::stoi(std::string(text));
    return port >= low && port <= 65535 ? port : -1;
}

}  // namespace

std::optional<PlatformOptions> ParseOptions(int argc, const char* const* argv, std::string& error) {
    PlatformOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takesValue = arg == "--port" || arg == "--sip" || arg == "--log" ||
                                arg == "--tls-cert" || arg == "--tls-key";
        // Checked before the value is consumed, so "--port" as the last argument fails instead of
        // reading past argv.
        if (takesValue && i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        // --help does not stop parsing: a later bad argument still makes the whole parse fail.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--port") {
            // Port 0 is allowed; Run then binds any free port.
            options.port = ParsePort(argv[++i], 0);
            if (options.port < 0) {
                error = "--port takes a number from 0 to 65535";
                return std::nullopt;
            }
        } else if (arg == "--sip") {
            options.sipServer = argv[++i];
            if (!sipstack::ParseSipServer(options.sipServer)) {
                error = "--sip takes HOST[:PORT][;transport=udp|tcp|tls] or sips:HOST[:PORT]";
                return std::nullopt;
            }
        } else if (arg == "--log") {
            options.logFile = argv[++i];
        } else if (arg == "--tls-cert") {
            options.tlsCert = argv[++i];
        } else if (arg == "--tls-key") {
            options.tlsKey = argv[++i];
        } else if (arg == "--tls-self-signed") {
            options.tlsSelfSigned = true;
        } else if (arg.starts_with("-") || !options.database.empty()) {
            error = "unexpected argument: " + std::string(arg);
            return std::nullopt;
        } else {
            options.database = arg;
        }
    }
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return std::nullopt;
    }
    if (options.tlsSelfSigned && !options.tlsCert.empty()) {
        error = "--tls-self-signed replaces --tls-cert and --tls-key";
        return std::nullopt;
    }
    // --help alone needs no database.
    if (options.database.empty() && !options.help) {
        error = "the database file is missing";
        return std::nullopt;
    }
    return options;
}

}  // namespace talvoro::platformd
