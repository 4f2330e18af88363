// The transport a call's INVITE takes to a server reached over UDP, caught by a stand-in
// server on loopback. With a TURN relay configured the offer outgrows one UDP packet, so the
// call goes over TCP to a server that takes TCP connections; without a relay, or to a server
// without TCP, it stays on UDP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/sip_support.h"
#include "support/stand_in_sip_server.h"

namespace talvoro {
namespace {

TEST(CallTransportTest, RelayedCallsGoOverTcpWhereTheServerTakesIt) {
    struct Case {
        bool relay;
        bool serverTakesTcp;
        const char* transport;
    };
    for (const Case& c :
         {Case{true, true, "TCP"}, Case{true, false, "UDP"}, Case{false, true, "UDP"}}) {
        SCOPED_TRACE(std::string(c.relay ? "relay" : "no relay") +
                     (c.serverTakesTcp ? ", server takes TCP" : ", server on UDP alone"));
        // STUN and TURN at a loopback port nobody answers: nothing leaves the machine.
        setenv("TALVORO_STUN_SERVER", "127.0.0.1:9", 1);
        setenv("TALVORO_TURN_SERVER", c.relay ? "127.0.0.1:9" : "", 1);
        setenv("TALVORO_TURN_USER", "relay", 1);
        setenv("TALVORO_TURN_PASSWORD", "secret", 1);
        test::StandInSipServer server(!c.serverTakesTcp);
        ASSERT_NE(server.port(), 0);
        const std::string address = "127.0.0.1:" + std::to_string(server.port());
        SipEngine engine;
        ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
        engine.sip_init("sipphone", 0, 11);
        engine.sip_register("1001", "secret", address, 3600);
        ASSERT_FALSE(server.Next("REGISTER", test::kSipWait).text.empty());
        // The engine looks at the server's TCP port once it registers; calls come later.
        if (c.relay && c.serverTakesTcp) {
            ASSERT_TRUE(server.AwaitUnusedConnection(test::kSipWait));
        }
        ASSERT_GE(engine.sip_call("1001", "88880001", address), 0);
        const test::CaughtRequest invite = server.Next("INVITE", test::kSipWait);
        ASSERT_FALSE(invite.text.empty());
        EXPECT_EQ(invite.transport, c.transport);
    }
}

}  // namespace
}  // namespace talvoro
