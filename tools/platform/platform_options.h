#pragma once

#include <optional>
#include <string>

// The command line of talvoro-platformd.
namespace talvoro::platformd {

struct PlatformOptions {
    std::string database;        // the SQLite file; created and seeded when new
    int port = 8080;             // 0: any free port, printed at start
    std::string sipServer;       // "ip_voice_server" of the answers; empty: the built-in default
    std::string logFile;         // empty: no request log
    std::string tlsCert;         // with tlsKey: serve HTTPS with this PEM certificate (chain)
    std::string tlsKey;          // the certificate's PEM private key
    bool tlsSelfSigned = false;  // serve HTTPS with a throw-away CA made beside DATABASE
    bool help = false;
};

inline constexpr const char* kUsage =
    "usage: talvoro-platformd [--port N] [--sip SERVER] [--log FILE]\n"
    "                         [--tls-cert FILE --tls-key FILE | --tls-self-signed] DATABASE\n"
    "  DATABASE          SQLite file of the platform's state; a new file gets the demo data\n"
    "  --port N          TCP port on 127.0.0.1 (default 8080; 0 picks a free one)\n"
    "  --sip SERVER      SIP server handed to clients at sign-in: HOST[:PORT] (UDP), with\n"
    "                    ;transport=tcp or ;transport=tls, or sips:HOST[:PORT] (TLS)\n"
    "  --log FILE        append each request and its answer as one JSON line\n"
    "  --tls-cert FILE   serve HTTPS with this PEM certificate (and chain)\n"
    "  --tls-key FILE    the PEM private key of --tls-cert\n"
    "  --tls-self-signed serve HTTPS with a certificate from a local CA kept in tls/ beside\n"
    "                    DATABASE; prints the CA's path for the client's\n"
    "                    TALVORO_PLATFORM_CA_FILE\n";

// Nothing and a reason in `error` for a command line that cannot be used.
std::optional<PlatformOptions> ParseOptions(int argc, const char* const* argv, std::string& error);

}  // namespace talvoro::platformd
