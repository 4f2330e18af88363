/*
 * Checks how a server text from the platform becomes a SIP server and then the hosts and ports to
 * try. ParseSipServer returns an optional server whose Uri() and transport are compared. SrvName
 * and ResolveSipTargets take a parsed server, while OrderSrvTargets works on SRV records alone.
 */
#include "sipstack/sip_server.h"

#include "sipstack/sip_targets.h"

#include <gtest/gtest.h>

namespace sipstack {
namespace {

// The server texts a platform may hand out, and what each means.
TEST(SipServer, TransportHostAndPortFromTheServerText) {
    struct Case {
        const char* text;
        const char* uri;  // nullptr: not a server address
        SipTransport transport;
    };
    // A sips scheme forces TLS and is written back as sip: with transport=tls, so transport=tcp is
    // replaced and transport=udp is refused. transport=udp and lr vanish from the URI, and outer
    // spaces are trimmed. Ports 0 and 65536 are refused, as are user parts, inner blanks, a stray
    // '>' and empty hosts.
    const Case cases[] = {
        {"127.0.0.1:5062", "sip:127.0.0.1:5062", SipTransport::kUdp},
        {"sip.example.net", "sip:sip.example.net", SipTransport::kUdp},
        {" sip.example.net:5060 ", "sip:sip.example.net:5060", SipTransport::kUdp},
        {"[2001:db8::1]:5070", "sip:[2001:db8::1]:5070", SipTransport::kUdp},
        {"sip.example.net;transport=TCP", "sip:sip.example.net;transport=tcp", SipTransport::kTcp},
        {"sip.example.net:5070;transport=udp", "sip:sip.example.net:5070", SipTransport::kUdp},
        {"sip.example.net;lr;transport=tls", "sip:sip.example.net;transport=tls",
         SipTransport::kTls},
        {"sip:sip.example.net:5080;transport=tcp", "sip:sip.example.net:5080;transport=tcp",
         SipTransport::kTcp},
        {"SIPS:sip.example.net", "sip:sip.example.net;transport=tls", SipTransport::kTls},
        {"sips:localhost:25001", "sip:localhost:25001;transport=tls", SipTransport::kTls},
        {"sips:sip.example.net;transport=tcp", "sip:sip.example.net;transport=tls",
         SipTransport::kTls},
        {"sips:sip.example.net;transport=udp", nullptr, SipTransport::kUdp},
        {"sip.example.net;transport=sctp", nullptr, SipTransport::kUdp},
        {"sip:1001@sip.example.net", nullptr, SipTransport::kUdp},
        {"sip.example.net:0", nullptr, SipTransport::kUdp},
        {"sip.example.net:65536", nullptr, SipTransport::kUdp},
        {"sip.example.net:", nullptr, SipTransport::kUdp},
        {":5060", nullptr, SipTransport::kUdp},
        {"host name", nullptr, SipTransport::kUdp},
        {"127.0.0.1>;lr", nullptr, SipTransport::kUdp},
        {"", nullptr, SipTransport::kUdp},
        {"sips:", nullptr, SipTransport::kUdp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto server = ParseSipServer(c.text);
        if (!c.uri) {
            // The streamed text runs only when the expectation fails, that is when server holds a
            // value, so Uri() is never called on an empty result.
            EXPECT_FALSE(server) << server->Uri();
            continue;
        }
        // ASSERT stops the case here, so a missing server is never dereferenced below.
        ASSERT_TRUE(server);
        EXPECT_EQ(server->Uri(), c.uri);
        EXPECT_EQ(server->transport, c.transport);
    }
}

// Only a name without a port is looked up as the SRV service of its transport.
TEST(SipTargets, SrvServiceOfTheTransportForNamesWithoutPort) {
    // An empty service means no SRV lookup. An explicit port or a literal IPv4 or bracketed IPv6
    // address skips it.
    const std::pair<const char*, const char*> cases[] = {
        {"sip.example.net", "_sip._udp.sip.example.net"},
        {"sip.example.net;transport=tcp", "_sip._tcp.sip.example.net"},
        {"sips:sip.example.net", "_sips._tcp.sip.example.net"},
        {"sip.example.net:5070", ""},
        {"sips:sip.example.net:5061", ""},
        {"192.0.2.10", ""},
        {"[2001:db8::1]", ""},
    };
    for (const auto& [text, service] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SrvName(*ParseSipServer(text)), service);
    }
    // Given as an address, the host is its own target on the transport's port.
    EXPECT_EQ(ResolveSipTargets(*ParseSipServer("sips:192.0.2.10")),
              (std::vector<SipTarget>{{"192.0.2.10", "5061"}}));
    // The IPv6 brackets are stripped from the target host, and the port defaults by transport:
    // 5060 here, 5061 for sips above.
    EXPECT_EQ(ResolveSipTargets(*ParseSipServer("[2001:db8::1]")),
              (std::vector<SipTarget>{{"2001:db8::1", "5060"}}));
}

TEST(SipTargets, SrvRecordsTriedByPriorityThenWeight) {
    // Fields read as priority, weight, port, target. Priority 10 goes before 20, and within 10 the
    // weight-60 record precedes weight 10. The "." record is dropped, and trailing dots leave the
    // names.
    const std::vector<SrvRecord> records = {{20, 0, 5060, "backup.example.net."},
                                            {10, 10, 5062, "light.example.net."},
                                            {10, 60, 5060, "heavy.example.net."},
                                            {5, 0, 0, "."}};
    EXPECT_EQ(OrderSrvTargets(records), (std::vector<SipTarget>{{"heavy.example.net", "5060"},
                                                                {"light.example.net", "5062"},
                                                                {"backup.example.net", "5060"}}));
}

}  // namespace
}  // namespace sipstack
