/*
 * Sets the core's SIP transports, media encryption and trusted authorities, and checks a TLS
 * server's certificate over a connection of its own. UseTransport enables only the chosen
 * signalling transport, with TCP added beside UDP on request. It has UseMediaEncryption require
 * SRTP exactly when signalling runs over TLS. TrustedAuthorities builds the PEM text that
 * TrustAuthorities gives the core and CheckServerCertificate parses. Connect reaches the server's
 * first target within a timeout, and the handshake then runs over it through SendTo and
 * ReceiveFrom.
 */
#include "sipstack/sip_transport.h"

#include <bctoolbox/crypto.h>
#include <bctoolbox/list.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "sipstack/sip_targets.h"

namespace sipstack {
namespace {

// Debian's bundle of the system's certificate authorities.
constexpr const char* kSystemAuthorities = "/etc/ssl/certs/ca-certificates.crt";

// A missing or unreadable file yields empty text, which only narrows the set of authorities.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// A blocking TCP connection to the server's first target whose reads and writes give up
// after timeout.
std::unique_ptr<Socket> Connect(const SipServer& server, std::chrono::milliseconds timeout) {
    // Only the best target is used; its getaddrinfo addresses are tried in turn until one
    // connects.
    const SipTarget target = ResolveSipTargets(server).front();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found) != 0) return nullptr;
    std::unique_ptr<Socket> connected;
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        auto socket = std::make_unique<Socket>(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket->fd() < 0) continue;
        // The non-blocking connect returns at once; poll bounds the wait for writability, and
        // SO_ERROR tells whether the connection succeeded.
        connect(socket->fd(), a->ai_addr, a->ai_addrlen);
        pollfd waiting{socket->fd(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        if (poll(&waiting, 1, static_cast<int>(timeout.count())) != 1 ||
            getsockopt(socket->fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            continue;
        // The milliseconds are split into seconds and microseconds: 2500 ms gives 2 s and 500000
        // µs.
        timeval limit{static_cast<time_t>(timeout.count() / 1000),
                      static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        const int flags = fcntl(socket->fd(), F_GETFL);
        // Back to blocking, so that the TLS layer's reads and writes wait, bounded by the same
        // timeout.
        fcntl(socket->fd(), F_SETFL, flags & ~O_NONBLOCK);
        setsockopt(socket->fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(socket->fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        connected = std::move(socket);
    }
    freeaddrinfo(found);
    return connected;
}

int SendTo(void* socket, const unsigned char* data, size_t size) {
    const ssize_t sent = send(static_cast<Socket*>(socket)->fd(), data, size, MSG_NOSIGNAL);
    // Any send error, including a timeout, is reported as a reset connection, and so is a receive
    // that returns 0; either ends the handshake.
    return sent < 0 ? BCTBX_ERROR_NET_CONN_RESET : static_cast<int>(sent);
}

int ReceiveFrom(void* socket, unsigned char* data, size_t size) {
    const ssize_t received = recv(static_cast<Socket*>(socket)->fd(), data, size, 0);
    return received <= 0 ? BCTBX_ERROR_NET_CONN_RESET : static_cast<int>(received);
}

int RandomBytes(void* rng, unsigned char* out, size_t size) {
    return bctbx_rng_get(static_cast<bctbx_rng_context_t*>(rng), out, size);
}

// Any flag on any certificate of the chain (an unknown authority, another host's name,
// an expired date) marks the server as not verified.
int NoteVerifyFlags(void* untrusted, bctbx_x509_certificate_t*, int, uint32_t* flags) {
    // Returning 0 lets the handshake go on; the flag only records the outcome for
    // CheckServerCertificate.
    if (*flags != 0) *static_cast<bool*>(untrusted) = true;
    return 0;
}

// Holds the TLS objects of one check; the destructor frees the context first, then the config,
// authorities and random source.
struct TlsClient {
    bctbx_rng_context_t* rng = bctbx_rng_context_new();
    bctbx_x509_certificate_t* authorities = bctbx_x509_certificate_new();
    bctbx_ssl_config_t* config = bctbx_ssl_config_new();
    bctbx_ssl_context_t* context = bctbx_ssl_context_new();
    ~TlsClient() {
        bctbx_ssl_context_free(context);
        bctbx_ssl_config_free(config);
        bctbx_x509_certificate_free(authorities);
        bctbx_rng_context_free(rng);
    }
};

// A list of encryptions as the library takes them.
bctbx_list_t* EncryptionList(std::initializer_list<LinphoneMediaEncryption> encryptions) {
    bctbx_list_t* list = nullptr;
    for (const LinphoneMediaEncryption encryption : encryptions)
        list = bctbx_list_append(list, reinterpret_cast<void*>(static_cast<intptr_t>(encryption)));
    return list;
}

// Required: the offer is RTP/SAVP alone. Offered: the offer is plain RTP with SRTP as a
// capability a far end may choose (RFC 5939), so a far end that knows only RTP answers as
// it always did. Over UDP and TCP an offer of DTLS-SRTP alone is answered with DTLS-SRTP;
// over TLS it is refused (488), as the encryption there must be the one the core offers.
void UseMediaEncryption(LinphoneCore* core, bool required) {
    bctbx_list_t* supported =
        EncryptionList({LinphoneMediaEncryptionSRTP, LinphoneMediaEncryptionDTLS});
    // SRTP and DTLS are listed as supported in both modes; required changes only what the core
    // offers and insists on.
    linphone_core_set_supported_media_encryptions(core, supported);
    bctbx_list_free(supported);
    linphone_core_set_media_encryption(
        core, required ? LinphoneMediaEncryptionSRTP : LinphoneMediaEncryptionNone);
    linphone_core_set_media_encryption_mandatory(core, required);
    // Capability negotiation is on exactly when SRTP is optional, so that SRTP is offered
    // alongside plain RTP.
    linphone_core_enable_capability_negociation(core, !required);
}

}  // namespace

void UseTransport(LinphoneCore* core, SipTransport transport, int localPort, bool tcpCalls) {
    LinphoneTransports* transports = linphone_factory_create_transports(linphone_factory_get());
    const int stream = LC_SIP_TRANSPORT_DONTBIND;
    // UDP is bound only when it is the chosen transport: to localPort when positive, otherwise to
    // a random port.
    linphone_transports_set_udp_port(transports, transport != SipTransport::kUdp
                                                     ? LC_SIP_TRANSPORT_DISABLED
                                                 : localPort > 0 ? localPort
                                                                 : LC_SIP_TRANSPORT_RANDOM);
    // tcpCalls adds TCP only beside UDP; it has no effect when TCP or TLS is chosen.
    const bool tcp =
        transport == SipTransport::kTcp || (transport == SipTransport::kUdp && tcpCalls);
    linphone_transports_set_tcp_port(transports, tcp ? stream : LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tls_port(
        transports, transport == SipTransport::kTls ? stream : LC_SIP_TRANSPORT_DISABLED);
    linphone_core_set_transports(core, transports);
    linphone_transports_unref(transports);

    linphone_core_enable_keep_alive(core, TRUE);
    UseMediaEncryption(core, transport == SipTransport::kTls);
}

void LeaveDtlsOutOfOffer(LinphoneCallParams* params) {
    bctbx_list_t* offered = EncryptionList({LinphoneMediaEncryptionSRTP});
    linphone_call_params_set_supported_encryptions(params, offered);
    bctbx_list_free(offered);
}

bool MediaKeysProtected(LinphoneMediaEncryption encryption, SipTransport signalling) {
    // DTLS keys are agreed on the media path, while SRTP keys travel in the SDP, which only TLS
    // signalling protects.
    return encryption == LinphoneMediaEncryptionDTLS ||
           (encryption == LinphoneMediaEncryptionSRTP && signalling == SipTransport::kTls);
}

std::string TrustedAuthorities(const std::string& caFile) {
    std::string pem = ReadFile(kSystemAuthorities);
    // The newline keeps the bundle's last PEM block apart from the extra file's first.
    if (!caFile.empty()) pem += "\n" + ReadFile(caFile);
    return pem;
}

void TrustAuthorities(LinphoneCore* core, const std::string& authorities) {
    linphone_core_verify_server_certificates(core, TRUE);
    linphone_core_verify_server_cn(core, TRUE);
    linphone_core_set_root_ca_data(core, authorities.c_str());
}

Socket::~Socket() {
    if (fd_ >= 0) close(fd_);
}

std::unique_ptr<Socket> ConnectTcp(const SipServer& server, std::chrono::milliseconds timeout) {
    SipServer overTcp = server;
    // Forcing TCP makes a server without a port use the _sip._tcp lookup and, if there are no SRV
    // records, port 5060, even when the server is TLS.
    overTcp.transport = SipTransport::kTcp;
    return Connect(overTcp, timeout);
}

CertificateVerdict CheckServerCertificate(const SipServer& server, const std::string& authorities,
                                          std::chrono::milliseconds timeout) {
    const std::unique_ptr<Socket> socket = Connect(server, timeout);
    if (!socket) return CertificateVerdict::kUnreachable;
    TlsClient tls;
    bool untrusted = false;
    // The parser wants the text's closing NUL counted.
    bctbx_x509_certificate_parse(tls.authorities, authorities.c_str(), authorities.size() + 1);
    bctbx_ssl_config_defaults(tls.config, BCTBX_SSL_IS_CLIENT, BCTBX_SSL_TRANSPORT_STREAM);
    bctbx_ssl_config_set_rng(tls.config, RandomBytes, tls.rng);
    // Optional mode lets the handshake finish despite a bad chain, so the verify callback, not the
    // result, decides trust.
    bctbx_ssl_config_set_authmode(tls.config, BCTBX_SSL_VERIFY_OPTIONAL);
    bctbx_ssl_config_set_ca_chain(tls.config, tls.authorities);
    bctbx_ssl_config_set_callback_verify(tls.config, NoteVerifyFlags, &untrusted);
    bctbx_ssl_context_setup(tls.context, tls.config);
    bctbx_ssl_set_hostname(tls.context, server.host.c_str());
    bctbx_ssl_set_io_callbacks(tls.context, socket.get(), SendTo, ReceiveFrom);
    const int result = bctbx_ssl_handshake(tls.context);
    // An untrusted chain takes precedence over the handshake result; a failed handshake with a
    // clean chain counts as unreachable.
    if (untrusted) return CertificateVerdict::kUntrusted;
    return result == 0 ? CertificateVerdict::kTrusted : CertificateVerdict::kUnreachable;
}

}  // namespace sipstack
