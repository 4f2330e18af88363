/*
 * Decides whether a chain the web engine refused may still be accepted, by verifying it with
 * OpenSSL against only the authorities in the operator's PEM file. The Qt certificates are
 * converted through their DER encoding: the first becomes the leaf and the rest become
 * intermediates. A store context then checks the chain's purpose, the host name or address, and
 * the path to an authority. Each OpenSSL object is held by a unique_ptr with its matching deleter,
 * so every early return frees what was made.
 */
#include "services/web_view/operator_trust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <memory>

namespace talvoro {
namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
// pop_free frees each pushed certificate along with the stack, so the stack owns the intermediates
// once they are released into it.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

// Null when the bytes do not parse; d2i_X509 advances the pointer it is given, which is why
// `bytes` is a separate variable.
std::unique_ptr<X509, CertFree> FromDer(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, CertFree>(d2i_X509(nullptr, &bytes, der.size()));
}

// The host as a name or, for an address, as an address the certificate must carry.
bool ExpectHost(X509_VERIFY_PARAM* param, const QString& host) {
    const QByteArray text = host.toUtf8();
    return QHostAddress(host).isNull()
               ? X509_VERIFY_PARAM_set1_host(param, text.constData(), text.size()) == 1
               : X509_VERIFY_PARAM_set1_ip_asc(param, text.constData()) == 1;
}

}  // namespace

bool OperatorVouchesFor(const QList<QSslCertificate>& chain, const QUrl& requested,
                        const QUrl& page, const std::string& caFile) {
    // The requested host must equal the page's host exactly, so a resource from any other host is
    // refused here whatever the file holds.
    if (chain.isEmpty() || caFile.empty() || requested.host().isEmpty() ||
        requested.host() != page.host())
        return false;
    std::unique_ptr<X509_STORE, StoreFree> authorities(X509_STORE_new());
    // The store starts empty and only the operator's file is loaded into it, so the system's
    // authorities play no part in this check.
    if (!authorities || X509_STORE_load_file(authorities.get(), caFile.c_str()) != 1) return false;
    const auto server = FromDer(chain.first());
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!server || !intermediates) return false;
    // One unparsable certificate after the first rejects the whole chain instead of verifying with
    // a shorter one.
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (auto certificate = FromDer(chain[i]);
            !certificate || !sk_X509_push(intermediates.get(), certificate.release()))
            return false;
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    // The purpose and expected host are set on the context before X509_verify_cert, so the check
    // fails for a chain naming another host or not fit for a TLS server.
    return context &&
           X509_STORE_CTX_init(context.get(), authorities.get(), server.get(),
                               intermediates.get()) == 1 &&
           X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER) == 1 &&
           ExpectHost(X509_STORE_CTX_get0_param(context.get()), requested.host()) &&
           X509_verify_cert(context.get()) == 1;
}

}  // namespace talvoro
