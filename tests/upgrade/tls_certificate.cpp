#include "upgrade/tls_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace talvoro::test {
namespace {

struct Freer {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
    void operator()(FILE* file) const { std::fclose(file); }
};

void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TlsFiles WriteLoopbackCertificate(const std::filesystem::path& folder) {
    std::unique_ptr<EVP_PKEY, Freer> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    std::unique_ptr<X509, Freer> certificate(X509_new());
    Require(key && certificate, "allocation");
    // The value 2 encodes X.509 version 3, which is needed for the subjectAltName extension added
    // below.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Backdated by one hour so that the certificate is already valid when the test starts.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Using the subject as issuer, and signing with the certificate's own key below, makes it
    // self-signed.
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // Clients check an IP address against subjectAltName IP entries, so the CN alone would not
    // match 127.0.0.1.
    std::unique_ptr<X509_EXTENSION, Freer> altName(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"));
    Require(altName && X509_add_ext(certificate.get(), altName.get(), -1), "extension");
    Require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing");

    TlsFiles files{folder / "loopback-cert.pem", folder / "loopback-key.pem"};
    // Mode "w" replaces any earlier files; both FILEs are closed by Freer when the function
    // returns, so the PEM data is on disk before the caller uses the paths.
    std::unique_ptr<FILE, Freer> cert(std::fopen(files.certificate.c_str(), "w"));
    std::unique_ptr<FILE, Freer> keyFile(std::fopen(files.key.c_str(), "w"));
    Require(cert && keyFile, "files");
    Require(
        PEM_write_X509(cert.get(), certificate.get()) &&
            PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
        "writing");
    return files;
}

}  // namespace talvoro::test
