/*
 * Provides loopback TLS material. SelfSignedTlsFiles requires a folder of this user's alone and
 * reuses the three PEM files when all exist and are private. Otherwise MakeFiles makes new P-256
 * keys for a CA and a server, builds both certificates through MakeCertificate and AddExtension,
 * and writes them owner-only through WritePem. A set with any file missing is made anew, CA
 * included.
 */
#include "tls_certificates.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace talvoro::platformd {
namespace {

namespace fs = std::filesystem;

// 825 days is 825 * 24 * 3600 = 71,280,000 seconds, passed to X509_gmtime_adj.
constexpr long kValidDays = 825;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The issuer goes into the context so an authority key identifier can be taken from it. Position
// -1 appends the extension.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself
// when null), with the given extensions.
Cert MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     std::initializer_list<std::pair<int, const char*>> extensions) {
    Cert cert(X509_new());
    // 16 random bytes make the serial, and clearing the top bit keeps the encoded integer
    // positive.
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    serial[0] &= 0x7f;  // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(cert.get());
    const auto* cn = reinterpret_cast<const unsigned char*>(commonName);
    // Version 2 means X.509 v3, which the extensions need. notBefore lies an hour back, so a
    // client clock up to an hour slow still accepts it. Without an issuer, the issuer name is the
    // certificate's own subject.
    if (!serialSet || X509_set_version(cert.get(), 2) != 1 ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600) ||
        X509_set_pubkey(cert.get(), key) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer ? issuer : cert.get())) != 1)
        return nullptr;
    // Extensions are added before signing, since the signature covers them. For the CA, the
    // context's issuer is the certificate itself.
    for (const auto& [nid, value] : extensions)
        if (!AddExtension(cert.get(), issuer ? issuer : cert.get(), nid, value)) return nullptr;
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

// Writes through `write` into a new file of `mode`, replacing any older one.
template <typename Write>
bool WritePem(const fs::path& path, mode_t mode, Write write) {
    ::unlink(path.c_str());
    // After the unlink, O_EXCL creates a fresh file with `mode`; if the path reappears in between,
    // the open fails instead of writing into it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        return false;
    }
    const bool written = write(file);
    // fclose also closes the descriptor. Success needs both the write and the close to succeed.
    return std::fclose(file) == 0 && written;
}

bool MakeFiles(const TlsFiles& files) {
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) return false;
    Cert ca = MakeCertificate(caKey.get(), "talvoro-platformd local CA", nullptr, caKey.get(),
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    if (!ca) return false;
    Cert server = MakeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(),
                                  {{NID_basic_constraints, "critical,CA:FALSE"},
                                   {NID_key_usage, "critical,digitalSignature"},
                                   {NID_ext_key_usage, "serverAuth"},
                                   {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                   {NID_authority_key_identifier, "keyid"}});
    if (!server) return false;
    // Files are written key, then certificate, then CA. A failure stops the rest, and the set left
    // incomplete is made anew on the next call.
    return WritePem(files.key, 0600,
                    [&](FILE* f) {
                        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0,
                                                    nullptr, nullptr) == 1;
                    }) &&
           WritePem(files.cert, 0600,
                    [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; }) &&
           WritePem(files.ca, 0600, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
}

// This user's own and no one else's: not a link, of the given type, no access for others.
bool Private(const fs::path& path, mode_t type) {
    // lstat does not follow links, so a symlink fails the type test.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<TlsFiles> SelfSignedTlsFiles(const fs::path& folder, std::string& error) {
    const TlsFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    std::error_code ec;
    // Only a folder this call created is narrowed to 0700; an existing one is checked, not
    // changed.
    if (fs::create_directories(folder, ec)) ::chmod(folder.c_str(), 0700);
    // Another user's certificate would let them read or forge what the clients send.
    const std::string remove = "; remove it to make new certificates";
    if (!Private(folder, S_IFDIR)) {
        error = folder.string() + " is not a folder of this user's alone (0700)" + remove;
        return std::nullopt;
    }
    const fs::path kept[] = {files.ca, files.cert, files.key};
    // An error from fs::exists counts as missing, which leads to new files.
    if (std::all_of(std::begin(kept), std::end(kept),
                    [&](const fs::path& file) { return fs::exists(file, ec); })) {
        for (const fs::path& file : kept)
            if (!Private(file, S_IFREG)) {
                error = file.string() + " is not a file of this user's alone (0600)" + remove;
                return std::nullopt;
            }
        return files;
    }
    if (!MakeFiles(files)) {
        error = "cannot make a certificate in " + folder.string();
        return std::nullopt;
    }
    return files;
}

}  // namespace talvoro::platformd
