// The engine while a name it needs never resolves: a DNS server that takes every query and
// answers none, in a network and mount namespace of the test's own whose resolv.conf names
// it. The calls a window makes must come back while the lookup still waits.
#include "support/silent_dns.h"

#include <gtest/gtest.h>

#include "support/sip_support.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

constexpr const char* kServerName = "sip.example.test";

TEST(SilentDnsTest, WindowCallsAnswerWhileTheServersNameIsLookedUp) {
    test::TempDir dir;
    // The first try waits 5 s, then each resolver asks again.
    test::WriteFileBytes(dir.path() / "resolv.conf",
                         "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    if (!test::EnterPrivateNetwork(dir.path() / "resolv.conf"))
        GTEST_SKIP() << "no network and mount namespaces (needs root)";
    test::SilentDns dns;
    ASSERT_TRUE(dns.listening());

    SipEngine engine;
    test::SipEventLog events(engine);
    ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
    engine.sip_init("sipphone", 0, 11);
    const std::string server = std::string(kServerName) + ":5060";
    engine.sip_register("1001", "secret", server, 3600);
    ASSERT_TRUE(dns.WaitForQuery());

    // What the settings dialog and the call page ask while the name is looked up.
    engine.sip_get_sound_devices();
    engine.sip_set_sound_devices("", "", "");
    const int call = engine.sip_call("1001", "88880001", server);
    EXPECT_FALSE(dns.Retried()) << "the window's calls waited for the name lookup";
    EXPECT_GE(call, 0);
}

}  // namespace
}  // namespace talvoro
