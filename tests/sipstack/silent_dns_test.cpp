// The engine while a name it needs never resolves: a DNS server that takes every query and
// answers none, in a network and mount namespace of the test's own whose resolv.conf names
// it. The calls a window makes must come back while the lookup still waits, and calls go out
// while it waits.
#include "support/silent_dns.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <stdlib.h>

#include <thread>

#include "support/sip_support.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

constexpr const char* kServerName = "sip.example.test";

// A network of the process's own, entered once (a process with threads cannot move again),
// whose name server never answers; the first try waits 5 s, then each resolver asks again.
class SilentDnsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static test::TempDir dir;
        test::WriteFileBytes(dir.path() / "resolv.conf",
                             "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
        entered_ = test::EnterPrivateNetwork(dir.path() / "resolv.conf");
    }
    void SetUp() override {
        if (!entered_) GTEST_SKIP() << "no network and mount namespaces (needs root)";
        dns_ = std::make_unique<test::SilentDns>();
        ASSERT_TRUE(dns_->listening());
    }

    static inline bool entered_ = false;
    std::unique_ptr<test::SilentDns> dns_;
};

TEST_F(SilentDnsTest, WindowCallsAnswerWhileTheServersNameIsLookedUp) {
    test::SilentDns& dns = *dns_;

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

// Each call would wait up to a second for the STUN server's address: calls that go out at
// once are all refused before a lookup started beside them has been asked again.
TEST_F(SilentDnsTest, CallsGoOutWhileTheStunServersNameIsLookedUp) {
    constexpr int kCalls = 8;
    setenv("TALVORO_STUN_SERVER", "stun.example.test:3478", 1);
    test::Sipp line("reject", {"-m", std::to_string(kCalls)}, 0, {{"@STATUS@", "486 Busy Here"}});
    SipEngine engine;
    test::SipEventLog events(engine);
    ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
    engine.sip_init("sipphone", 0, 11);
    unsetenv("TALVORO_STUN_SERVER");
    std::thread([] {
        addrinfo* found = nullptr;
        if (getaddrinfo("witness.example.test", "80", nullptr, &found) == 0) freeaddrinfo(found);
    }).detach();
    ASSERT_TRUE(dns_->WaitForQuery());

    for (int i = 0; i < kCalls; ++i) {
        const int call = engine.sip_call("1001", "88880004", line.address());
        ASSERT_GE(call, 0);
        const auto failed = events.Next(kSipCallFailed);
        ASSERT_TRUE(failed) << events.Describe() << line.Log();
        ASSERT_EQ(failed->wParam, 486) << events.Describe();
    }
    EXPECT_FALSE(dns_->Retried()) << "the calls waited for the STUN server's address";
}

}  // namespace
}  // namespace talvoro
