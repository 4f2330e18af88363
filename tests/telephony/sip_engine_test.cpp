// The binding between the engine library and the client, over the scriptable fake engine.
#include "telephony/sip_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/folders.h"
#include "support/fake_sip_engine.h"
#include "support/sip_support.h"

namespace talvoro {
namespace {

using test::FakeSipEngine;
using test::SipEventLog;

// The variable is unset both before and after, so the result does not depend on the runner's
// environment and later tests see it unset. With the variable set, its value is returned exactly
// as given.
TEST(SipEngineLibrary, DefaultIsBesideTheProgramUnlessTheEnvironmentNamesOne) {
    unsetenv("TALVORO_SIPSTACK");
    EXPECT_EQ(SipEngine::DefaultLibraryPath(), ProgramFolder() / "libsipstack.so");
    setenv("TALVORO_SIPSTACK", "/opt/engines/libother.so", 1);
    EXPECT_EQ(SipEngine::DefaultLibraryPath(), "/opt/engines/libother.so");
    unsetenv("TALVORO_SIPSTACK");
}

// Two kinds of failure are tested. One is a path that cannot be opened, whose error text must name
// the path. The other is a library that opens, the system math library, but has no sip_init
// symbol.
TEST(SipEngineLibrary, UnusableLibraryIsReportedAndLeavesEveryFunctionHarmless) {
    struct Case {
        std::filesystem::path path;
        const char* error;
    };
    const Case cases[] = {
        {"/nonexistent/libsipstack.so", "/nonexistent/libsipstack.so"},
        {"libm.so.6", "lacks sip_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case uses a fresh binding, so nothing from the previous load attempt carries over.
        SipEngine engine;
        EXPECT_FALSE(engine.Load(c.path));
        EXPECT_FALSE(engine.IsLoaded());
        EXPECT_NE(engine.LoadError().find(c.error), std::string::npos) << engine.LoadError();
        // With no library loaded these calls must still return. Calls that return a value give -1,
        // an empty string or 0.
        engine.sip_init("sipphone", 0, 11);
        engine.sip_register("1001", "pw", "127.0.0.1", 3600);
        EXPECT_EQ(engine.sip_call("1001", "13800138000", "127.0.0.1"), -1);
        engine.sip_terminate(-1);
        EXPECT_EQ(engine.sip_get_caller(), "");
        EXPECT_EQ(engine.sip_get_call_state(), 0);
        EXPECT_EQ(engine.sip_get_connect_duration(), 0);
        engine.sip_quit();
    }
}

// Members are built in declaration order, so fake_ exists before SetUp loads engine_. It is
// destroyed after engine_, whose destructor sends sip_quit, as the last test shows.
class SipEngineOverFake : public ::testing::Test {
  protected:
    // Load() without a path uses the default library path; on failure the test stops and prints
    // the load error.
    void SetUp() override { ASSERT_TRUE(engine_.Load()) << engine_.LoadError(); }

    FakeSipEngine fake_;
    SipEngine engine_;
    SipEventLog events_{engine_};
};

TEST_F(SipEngineOverFake, FunctionsReachTheLibraryWithTheirArguments) {
    engine_.sip_init("sipphone", 0, 11);
    engine_.sip_register("1001", "密码", "127.0.0.1:5062", 3600);
    engine_.sip_unregister(0);
    // The fake counts up from the result it was given: the first call returns 5 and the next
    // returns 6. After SetCallResult(-1) the call returns -1.
    fake_.SetCallResult(5);
    EXPECT_EQ(engine_.sip_call("1001", "13800138000", "127.0.0.1:5062"), 5);
    EXPECT_EQ(engine_.sip_call("1001", "13800138001", "127.0.0.1:5062"), 6);
    fake_.SetCallResult(-1);
    EXPECT_EQ(engine_.sip_call("1001", "13800138002", "127.0.0.1:5062"), -1);
    engine_.sip_answer(5);
    engine_.sip_reject(6);
    engine_.sip_terminate(-1);
    engine_.sip_send_dtmf('#', -1, 0, 300);
    fake_.SetCaller("\"张三\" <sip:13800138000@127.0.0.1>");
    fake_.SetCall(kSipStateConnected, 1, 65);
    EXPECT_EQ(engine_.sip_get_caller(), "\"张三\" <sip:13800138000@127.0.0.1>");
    EXPECT_EQ(engine_.sip_get_call_state(), kSipStateConnected);
    EXPECT_EQ(engine_.sip_get_call_dir(), 1);
    EXPECT_EQ(engine_.sip_get_connect_duration(), 65);
    engine_.sip_quit();
    engine_.sip_quit();  // a second quit is not passed on

    // The journal holds two calls the test never made, sip_set_ca_file with no argument and
    // sip_set_key_folder with SipKeyFolder(), right after sip_init. It also holds only one
    // sip_quit, and none of the getters.
    const std::vector<std::string> expected = {
        "sip_init(sipphone,0,11)",
        "sip_set_ca_file()",
        "sip_set_key_folder(" + SipKeyFolder().string() + ")",
        "sip_register(1001,密码,127.0.0.1:5062,3600)",
        "sip_unregister(0)",
        "sip_call(1001,13800138000,127.0.0.1:5062)",
        "sip_call(1001,13800138001,127.0.0.1:5062)",
        "sip_call(1001,13800138002,127.0.0.1:5062)",
        "sip_answer(5)",
        "sip_reject(6)",
        "sip_terminate(-1)",
        "sip_send_dtmf(#,-1,0,300)",
        "sip_quit()",
    };
    EXPECT_EQ(fake_.Journal(), expected);
}

TEST_F(SipEngineOverFake, EventsArriveLaterInOrderNeverInsideTheCall) {
    engine_.sip_init("sipphone", 0, 11);
    // Two replies are queued for sip_register, a failure with code 401 and then success. Neither
    // may reach the log before sip_register returns.
    fake_.React("sip_register", kSipRegFailed, 401);
    fake_.React("sip_register", kSipRegistered);
    engine_.sip_register("1001", "pw", "127.0.0.1", 3600);
    EXPECT_TRUE(events_.events().empty()) << "delivered inside sip_register";

    // Fifty events are posted from another thread, which is joined before reading. They must
    // arrive in posting order, each on the log's own thread.
    std::thread engineThread([this] {
        for (int id = 0; id < 50; ++id)
            fake_.Post(kSipProceeding, 0, id);
    });
    engineThread.join();
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    for (int id = 0; id < 50; ++id) {
        const auto event = events_.Next(kSipProceeding);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->lParam, id);
    }
    // The failure is still at the front of the log after Next has moved past the registered event
    // and the fifty proceeding ones, so the two replies kept their queued order.
    EXPECT_EQ(events_.events().front().message, kSipRegFailed);
    EXPECT_EQ(events_.events().front().wParam, 401);
    EXPECT_TRUE(events_.AllOnOwnThread());
}

TEST_F(SipEngineOverFake, DestroyingTheBindingQuitsTheEngine) {
    {
        // This is a second binding over the same fake; it is destroyed when its scope ends, so the
        // last journal entry is the sip_quit its destructor sent.
        SipEngine engine;
        ASSERT_TRUE(engine.Load());
        engine.sip_init("sipphone", 0, 11);
    }
    EXPECT_EQ(fake_.Journal().back(), "sip_quit()");
    // Posting after the binding is gone must not crash the test.
    fake_.Post(kSipIncoming, 0, 1);  // no window any more: dropped by the engine
}

}  // namespace
}  // namespace talvoro
