#pragma once

#include <linphone/core.h>

#include <chrono>
#include <memory>
#include <string>

#include "sipstack/sip_server.h"

// How the user agent reaches its server and protects its calls: the one transport it
// listens on, the authorities it trusts for TLS and the media encryption that goes with
// the transport.
namespace sipstack {

// Opens only the transport in use: UDP on localPort (0: one the system chooses); TCP and
// TLS as a client only, over the connection the engine opens to its server, kept open with
// keep-alives. With tcpCalls, UDP is joined by TCP as a client, for calls whose INVITE would
// not fit one UDP packet. Calls over TLS must be SRTP (SDES keys, which travel only inside
// TLS); over UDP and TCP SRTP is offered and plain RTP accepted, and a far end's DTLS-SRTP too.
void UseTransport(LinphoneCore* core, SipTransport transport, int localPort, bool tcpCalls);

// Keeps DTLS-SRTP out of an offer of the client's: taken when a far end offers it, but
// offering it would add a certificate fingerprint and four lines to an INVITE that must
// stay inside one UDP packet, and make the certificate before the first call.
void LeaveDtlsOutOfOffer(LinphoneCallParams* params);

// Whether a call's audio is kept from everyone on the path: DTLS-SRTP agrees its keys on
// the media path itself; SDES keys travel in the SDP, which only TLS hides. SRTP over UDP
// or TCP scrambles the audio, but anyone who saw the INVITE holds the keys.
bool MediaKeysProtected(LinphoneMediaEncryption encryption, SipTransport signalling);

// The authorities a TLS server's certificate must chain to, as PEM text: the system's
// bundle and caFile when one is named (a file that cannot be read adds nothing).
std::string TrustedAuthorities(const std::string& caFile);

// Makes the engine verify TLS servers against authorities (PEM) and their host name.
void TrustAuthorities(LinphoneCore* core, const std::string& authorities);

// A connected socket, closed when destroyed.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A TCP connection to server's first TCP target (its _sip._tcp SRV record, else its host on
// its port), or null when none opened within timeout: whether the server takes TCP. Waits
// for DNS and the network: call it off the engine thread.
std::unique_ptr<Socket> ConnectTcp(const SipServer& server, std::chrono::milliseconds timeout);

enum class CertificateVerdict { kTrusted, kUntrusted, kUnreachable };

// Opens a TLS connection of its own to server and tells whether its certificate chains to
// authorities and names the server's host; kUnreachable when no handshake took place
// within timeout. It tells a registration that failed because of the certificate from one
// that failed for any other reason.
CertificateVerdict CheckServerCertificate(const SipServer& server, const std::string& authorities,
                                          std::chrono::milliseconds timeout);

}  // namespace sipstack
