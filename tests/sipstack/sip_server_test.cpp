#include "sipstack/sip_server.h"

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
    const Case cases[] = {
        {"127.0.0.1:5062", "sip:127.0.0.1:5062", SipTransport::kUdp},
        {"sip.example.net", "sip:sip.example.net", SipTransport::kUdp},
        {" sip.example.net:5060 ", "sip:sip.example.net:5060", SipTransport::kUdp},
        {"[2001:db8::1]:5070", "sip:[2001:db8::1]:5070", SipTransport::kUdp},
        {"sip.example.net;transport=TCP", "sip:sip.example.net;transport=tcp", SipTransport::kTcp},
        {"sip.example.net:5070;transport=udp", "sip:sip.example.net:5070", SipTransport::kUdp},
        {"sip.example.net;lr;transport=tls", "sip:sip.example.net:5061;transport=tls",
         SipTransport::kTls},
        {"sip:sip.example.net:5080;transport=tcp", "sip:sip.example.net:5080;transport=tcp",
         SipTransport::kTcp},
        {"SIPS:sip.example.net", "sip:sip.example.net:5061;transport=tls", SipTransport::kTls},
        {"sips:localhost:25001", "sip:localhost:25001;transport=tls", SipTransport::kTls},
        {"sips:sip.example.net;transport=tcp", "sip:sip.example.net:5061;transport=tls",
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
            EXPECT_FALSE(server) << server->Uri();
            continue;
        }
        ASSERT_TRUE(server);
        EXPECT_EQ(server->Uri(), c.uri);
        EXPECT_EQ(server->transport, c.transport);
    }
}

}  // namespace
}  // namespace sipstack
