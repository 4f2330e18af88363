#pragma once

#include <filesystem>

namespace talvoro::test {

struct TlsFiles {
    std::filesystem::path certificate;  // PEM; also the only authority a client needs to trust
    std::filesystem::path key;          // PEM
};

// A fresh self-signed certificate for 127.0.0.1 and its private key, written into `folder`.
TlsFiles WriteLoopbackCertificate(const std::filesystem::path& folder);

}  // namespace talvoro::test
