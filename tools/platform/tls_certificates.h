#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A throw-away certificate authority for serving HTTPS on loopback: a CA and a server
// certificate it signs for 127.0.0.1 and localhost, kept as PEM files in one folder.
namespace talvoro::platformd {

struct TlsFiles {
    std::filesystem::path ca;    // the CA certificate, for the client to trust
    std::filesystem::path cert;  // the server's certificate
    std::filesystem::path key;   // the server's private key (owner-only)
};

// The files in `folder` (made owner-only when missing); made anew when any is missing, kept
// otherwise so a client that already trusts the CA goes on trusting it. Nothing and a
// reason in `error` when they cannot be made.
std::optional<TlsFiles> SelfSignedTlsFiles(const std::filesystem::path& folder, std::string& error);

}  // namespace talvoro::platformd
