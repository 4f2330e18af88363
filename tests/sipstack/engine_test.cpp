// The engine library against real SIP peers (sipp) on loopback, driven through the binding
// the client uses, so every event also travels the queued path to this thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/sipstack.h"
#include "support/loopback_udp.h"
#include "support/modal_watcher.h"
#include "support/rtp_tone_peer.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using test::CallFrom;
using test::SipEventLog;
using test::Sipp;
using test::WaitFor;

// The far end's audio port: collects the RFC 4733 telephone events that arrive there.
class RtpEventListener {
  public:
    RtpEventListener() : fd_(test::OpenLoopbackUdp(port_, SOCK_NONBLOCK)) {}
    ~RtpEventListener() { close(fd_); }
    int port() const { return port_; }

    // The digits whose end packet has arrived, in order; repeated end packets count once.
    std::string Digits() {
        unsigned char packet[1500];
        ssize_t size;
        while ((size = recv(fd_, packet, sizeof(packet), 0)) > 0) {
            const bool telephoneEvent = size >= 16 && (packet[1] & 0x7F) == 101;
            const bool endOfEvent = telephoneEvent && (packet[13] & 0x80);
            if (!endOfEvent) continue;
            const uint32_t timestamp =
                (packet[4] << 24) | (packet[5] << 16) | (packet[6] << 8) | packet[7];
            if (ended_.emplace(timestamp, packet[12]).second) digits_ += DigitOf(packet[12]);
        }
        return digits_;
    }

  private:
    static char DigitOf(int event) {
        return event < 10 ? static_cast<char>('0' + event) : event == 10 ? '*' : '#';
    }

    int port_ = 0;  // set by fd_'s initializer, so declared first
    int fd_;
    std::map<uint32_t, int> ended_;
    std::string digits_;
};

class SipStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine_.LoadError();
        engine_.sip_init("sipphone", localPort_, 11);
    }

    // Dials number at line and follows the call until the far end has answered.
    int CallUntilAnswered(const Sipp& line) {
        const int id = engine_.sip_call("1001", "88880001", line.address());
        EXPECT_GE(id, 0);
        const auto answered = events_.Next(kSipAnswered);
        EXPECT_TRUE(answered) << events_.Describe();
        if (answered) {
            EXPECT_EQ(answered->lParam, id);
        }
        return id;
    }

    const int localPort_ = test::FreeUdpPort();
    SipEngine engine_;
    SipEventLog events_{engine_};
};

TEST_F(SipStackTest, RegistrationOutcomes) {
    struct Case {
        const char* scenario;
        const char* password;
        uint message;
        qintptr status;
    };
    const Case cases[] = {
        {"register", "secret", kSipRegistered, 0},
        {"register", "wrong", kSipRegFailed, 401},
        {"register_refused", "secret", kSipRegFailed, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " with " + c.password);
        Sipp registrar(c.scenario, {"-key", "user", "1001", "-key", "password", "secret"});
        engine_.sip_register("1001", c.password, registrar.address(), 3600);
        const auto outcome = events_.Next(c.message);
        ASSERT_TRUE(outcome) << events_.Describe();
        EXPECT_EQ(outcome->wParam, c.status);
        engine_.sip_unregister(0);
        EXPECT_TRUE(registrar.Succeeded()) << registrar.Log();
    }
    EXPECT_TRUE(events_.AllOnOwnThread());
}

TEST_F(SipStackTest, QuitUnregisters) {
    Sipp registrar("register", {"-key", "user", "1001", "-key", "password", "secret"});
    engine_.sip_register("1001", "secret", registrar.address(), 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    engine_.sip_quit();
    EXPECT_TRUE(registrar.Succeeded()) << "no unregistration: " << registrar.Log();
}

TEST_F(SipStackTest, RegistersAgainOnceTheServerIsBack) {
    const int port = test::FreeUdpPort();
    {
        Sipp failing("register_refused", {}, port);
        engine_.sip_register("1001", "secret", failing.address(), 3600);
        ASSERT_TRUE(events_.Next(kSipRegFailed)) << events_.Describe();
        EXPECT_TRUE(failing.Succeeded()) << failing.Log();
    }
    // The engine does not try again by itself: the next attempt is this call's.
    Sipp registrar("register", {"-key", "user", "1001", "-key", "password", "secret"}, port);
    engine_.sip_register("1001", "secret", registrar.address(), 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
}

TEST_F(SipStackTest, OutgoingCallRunsThroughItsStatesAndCountsTalkTime) {
    Sipp line("answer", {"-key", "rtp_port", std::to_string(test::FreeUdpPort())});
    const int id = engine_.sip_call("1001", "88880001", line.address());
    ASSERT_GE(id, 0);
    for (uint message : {kSipProceeding, kSipRinging, kSipAnswered}) {
        const auto event = events_.Next(message);
        ASSERT_TRUE(event) << std::hex << message << ": " << events_.Describe();
        EXPECT_EQ(event->lParam, id);
    }
    EXPECT_EQ(engine_.sip_get_call_state(), kSipStateConnected);
    EXPECT_EQ(engine_.sip_get_call_dir(), SIP_DIR_OUTGOING);
    EXPECT_TRUE(WaitFor([&] { return engine_.sip_get_connect_duration() >= 2; }));

    engine_.sip_terminate(id);
    const auto ended = events_.Next(kSipCallEnded);
    ASSERT_TRUE(ended) << events_.Describe();
    EXPECT_EQ(ended->lParam, id);
    EXPECT_TRUE(WaitFor([&] { return engine_.sip_get_call_state() == SIP_STATE_IDLE; }));
    EXPECT_EQ(engine_.sip_get_connect_duration(), 0);
    EXPECT_TRUE(line.Succeeded()) << line.Log();
    EXPECT_TRUE(events_.AllOnOwnThread());
}

// A far end's DTLS-SRTP is answered, but the client's own offer leaves it out: its
// certificate fingerprint and lines would cost an INVITE over UDP room it does not have.
TEST_F(SipStackTest, TheOfferLeavesDtlsSrtpOut) {
    Sipp line("answer", {"-key", "rtp_port", std::to_string(test::FreeUdpPort())});
    const int id = engine_.sip_call("1001", "88880001", line.address());
    ASSERT_GE(id, 0);
    ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
    engine_.sip_terminate(id);
    ASSERT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
    EXPECT_TRUE(line.Succeeded()) << line.Log();
    const auto invites =
        test::FindSipMessages(test::ParseSippMessages(line.Messages()), false, "INVITE ");
    ASSERT_EQ(invites.size(), 1u) << line.Messages();
    EXPECT_NE(invites[0].text.find("RTP/SAVP"), std::string::npos) << invites[0].text;
    for (const char* dtls : {"UDP/TLS/RTP/SAVP", "fingerprint:"})
        EXPECT_EQ(invites[0].text.find(dtls), std::string::npos) << invites[0].text;
}

TEST_F(SipStackTest, DtmfDigitsReachTheFarEndAsTelephoneEventsOrSipInfo) {
    RtpEventListener farEnd;
    {
        Sipp line("answer", {"-key", "rtp_port", std::to_string(farEnd.port())});
        const int id = CallUntilAnswered(line);
        for (char digit : std::string("19*#0"))
            engine_.sip_send_dtmf(digit, -1, 0, 300);
        EXPECT_TRUE(WaitFor([&] { return farEnd.Digits().size() >= 5; }));
        EXPECT_EQ(farEnd.Digits(), "19*#0");
        engine_.sip_terminate(id);
        EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
    }
    {
        Sipp line("answer", {"-key", "rtp_port", std::to_string(test::FreeUdpPort())});
        const int id = CallUntilAnswered(line);
        for (char digit : std::string("7#"))
            engine_.sip_send_dtmf(digit, id, 1, 300);
        EXPECT_TRUE(WaitFor([&] { return line.ActionLog().find("DTMF #") != std::string::npos; }))
            << line.ActionLog();
        EXPECT_LT(line.ActionLog().find("DTMF 7"), line.ActionLog().find("DTMF #"));
        engine_.sip_terminate(id);
        EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
        EXPECT_TRUE(line.Succeeded()) << line.Log();
    }
}

TEST_F(SipStackTest, RefusedCallsReportTheStatusCodeWithUnreachableCalleesAsNotOnline) {
    const std::pair<const char*, qintptr> cases[] = {{"480 Temporarily Unavailable", 420},
                                                     {"404 Not Found", 420},
                                                     {"420 Bad Extension", 420},
                                                     {"486 Busy Here", 486}};
    for (const auto& [status, reported] : cases) {
        SCOPED_TRACE(status);
        Sipp line("reject", {}, 0, {{"@STATUS@", status}});
        const int id = engine_.sip_call("1001", "88880003", line.address());
        ASSERT_GE(id, 0);
        const auto failed = events_.Next(kSipCallFailed);
        ASSERT_TRUE(failed) << events_.Describe() << line.Log();
        EXPECT_EQ(failed->wParam, reported);
        EXPECT_EQ(failed->lParam, id);
        EXPECT_TRUE(line.Succeeded()) << line.Log();
    }
}

TEST_F(SipStackTest, RingingCallIsCancelledByHangingUp) {
    Sipp line("ring", {});
    const int id = engine_.sip_call("1001", "88880002", line.address());
    ASSERT_TRUE(events_.Next(kSipRinging)) << events_.Describe();
    engine_.sip_terminate(id);
    const auto ended = events_.Next(kSipCallEnded);
    ASSERT_TRUE(ended) << events_.Describe();
    EXPECT_EQ(ended->lParam, id);
    EXPECT_TRUE(line.Succeeded()) << line.Log();
}

TEST_F(SipStackTest, IncomingCallsShowTheCallerAndAreAnsweredOrRejected) {
    {
        auto caller = CallFrom("<sip:13800138000@127.0.0.1>", localPort_, 600000);
        const auto incoming = events_.Next(kSipIncoming);
        ASSERT_TRUE(incoming) << events_.Describe();
        EXPECT_EQ(engine_.sip_get_caller(), "13800138000<sip:13800138000@127.0.0.1>");
        EXPECT_EQ(engine_.sip_get_call_dir(), SIP_DIR_INCOMING);
        engine_.sip_answer(static_cast<int>(incoming->lParam));
        const auto answered = events_.Next(kSipAnswered);
        ASSERT_TRUE(answered) << events_.Describe();
        EXPECT_EQ(answered->lParam, incoming->lParam);
        EXPECT_EQ(engine_.sip_get_call_state(), kSipStateConnected);
        engine_.sip_terminate(static_cast<int>(incoming->lParam));
        EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
        EXPECT_TRUE(caller->Succeeded()) << caller->Log();
    }
    {
        auto caller = CallFrom("\"Li Lei\" <sip:02088886666@127.0.0.1>", localPort_, 600000);
        const auto incoming = events_.Next(kSipIncoming);
        ASSERT_TRUE(incoming) << events_.Describe();
        // The display name is left out: the number is what the client shows and logs.
        EXPECT_EQ(engine_.sip_get_caller(), "02088886666<sip:02088886666@127.0.0.1>");
        engine_.sip_reject(static_cast<int>(incoming->lParam));
        const auto ended = events_.Next(kSipCallEnded);
        ASSERT_TRUE(ended) << events_.Describe();
        EXPECT_EQ(ended->lParam, incoming->lParam);
        EXPECT_TRUE(caller->Succeeded()) << caller->Log();
    }
    {
        // Rejected at once after the answer, before it is reported connected: a decline no
        // longer applies, and the call ends rather than going on.
        auto caller = CallFrom("<sip:13800138000@127.0.0.1>", localPort_, 600000);
        const auto incoming = events_.Next(kSipIncoming);
        ASSERT_TRUE(incoming) << events_.Describe();
        engine_.sip_answer(static_cast<int>(incoming->lParam));
        engine_.sip_reject(static_cast<int>(incoming->lParam));
        const auto ended = events_.Next(kSipCallEnded);
        ASSERT_TRUE(ended) << events_.Describe();
        EXPECT_EQ(ended->lParam, incoming->lParam);
        EXPECT_TRUE(caller->Succeeded()) << caller->Log();
    }
}

// A changed password: the account is unregistered, then registered again at the same
// server under the same name with the new password, and must be registered afresh.
TEST_F(SipStackTest, TheSameAccountRegistersAgainWithANewPasswordAfterUnregistering) {
    const int port = test::FreeUdpPort();
    {
        Sipp registrar("register", {"-key", "user", "1001", "-key", "password", "old"}, port);
        engine_.sip_register("1001", "old", registrar.address(), 3600);
        ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
        engine_.sip_unregister(0);
        ASSERT_TRUE(registrar.Succeeded()) << "no unregistration: " << registrar.Log();
    }
    Sipp registrar("register", {"-key", "user", "1001", "-key", "password", "new"}, port);
    engine_.sip_register("1001", "new", registrar.address(), 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    engine_.sip_unregister(0);
    EXPECT_TRUE(registrar.Succeeded()) << registrar.Log();
}

TEST_F(SipStackTest, FarEndHangingUpEndsTheCall) {
    auto caller = CallFrom("<sip:13800138000@127.0.0.1>", localPort_, 300);
    const auto incoming = events_.Next(kSipIncoming);
    ASSERT_TRUE(incoming) << events_.Describe();
    engine_.sip_answer(static_cast<int>(incoming->lParam));
    ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
    const auto ended = events_.Next(kSipCallEnded);
    ASSERT_TRUE(ended) << events_.Describe();
    EXPECT_EQ(ended->lParam, incoming->lParam);
    EXPECT_TRUE(WaitFor([&] { return engine_.sip_get_call_state() == SIP_STATE_IDLE; }));
    EXPECT_TRUE(caller->Succeeded()) << caller->Log();
}

// The certificate the engine would answer a DTLS-SRTP offer with holds up the first
// incoming call while it is made: it is kept in a folder only its owner can open and read
// back by the next session instead of being made again.
TEST_F(SipStackTest, CertificateIsKeptOwnerOnlyForTheNextSession) {
    // The binding names the program's own key folder; this test's folder replaces it.
    void* library = dlopen(TALVORO_BIN_DIR "/libsipstack.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    const auto setKeyFolder =
        reinterpret_cast<decltype(&::sip_set_key_folder)>(dlsym(library, "sip_set_key_folder"));
    ASSERT_TRUE(setKeyFolder);
    const test::TempDir dir;
    const auto folder = dir.path() / "keys";

    auto ringOnce = [&] {
        setKeyFolder(folder.c_str());
        auto caller = CallFrom("<sip:13800138000@127.0.0.1>", localPort_, 600000);
        ASSERT_TRUE(events_.Next(kSipIncoming)) << events_.Describe();
        engine_.sip_reject(-1);
        EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
        EXPECT_TRUE(caller->Succeeded()) << caller->Log();
    };
    auto certificates = [&] {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".pem") found.push_back(entry.path());
        return found;
    };
    ringOnce();
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    const auto kept = certificates();
    ASSERT_EQ(kept.size(), 1u);
    const std::string made = test::ReadFileBytes(kept[0]);

    engine_.sip_quit();
    engine_.sip_init("sipphone", localPort_, 11);
    ringOnce();
    EXPECT_EQ(certificates(), kept);
    EXPECT_EQ(test::ReadFileBytes(kept[0]), made);
    dlclose(library);
}

TEST(SipStackWithoutItsPort, RequestsFailCleanly) {
    RtpEventListener portTaken;  // any socket will do: it holds the UDP port
    SipEngine engine;
    SipEventLog events(engine);
    ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
    engine.sip_init("sipphone", portTaken.port(), 11);
    engine.sip_register("1001", "secret", "127.0.0.1:9", 3600);
    ASSERT_TRUE(events.Next(kSipRegFailed)) << events.Describe();
    // The call is refused once, by an event under the id it was given.
    const int id = engine.sip_call("1001", "88880001", "127.0.0.1:9");
    ASSERT_GE(id, 0);
    const auto failed = events.Next(kSipCallFailed);
    ASSERT_TRUE(failed) << events.Describe();
    EXPECT_EQ(failed->lParam, id);
    EXPECT_EQ(engine.sip_get_call_state(), 0);  // idle
}

TEST_F(SipStackTest, SecondIncomingCallIsRefusedBusyWhileTheFirstGoesOn) {
    auto first = CallFrom("<sip:13800138000@127.0.0.1>", localPort_, 600000);
    const auto incoming = events_.Next(kSipIncoming);
    ASSERT_TRUE(incoming) << events_.Describe();
    const int id = static_cast<int>(incoming->lParam);
    engine_.sip_answer(id);
    ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
    ASSERT_TRUE(WaitFor([&] { return engine_.sip_get_connect_duration() >= 1; }));

    Sipp second("call_refused_busy", {"-key", "from", "\"Han Meimei\" <sip:13900139000@127.0.0.1>",
                                      "-key", "rtp_port", std::to_string(test::FreeUdpPort()), "-s",
                                      "1001", "127.0.0.1:" + std::to_string(localPort_)});
    EXPECT_TRUE(second.Succeeded()) << "not refused as busy: " << second.Log();
    EXPECT_EQ(engine_.sip_get_call_state(), kSipStateConnected);
    EXPECT_EQ(engine_.sip_get_call_dir(), SIP_DIR_INCOMING);
    EXPECT_EQ(engine_.sip_get_caller(), "13800138000<sip:13800138000@127.0.0.1>");
    const int talkTime = engine_.sip_get_connect_duration();
    EXPECT_TRUE(WaitFor([&] { return engine_.sip_get_connect_duration() > talkTime; }));
    // An outgoing call is refused too while this one is up.
    EXPECT_EQ(engine_.sip_call("1001", "88880001", "127.0.0.1:9"), -1);

    engine_.sip_terminate(id);
    const auto ended = events_.Next(kSipCallEnded);
    ASSERT_TRUE(ended) << events_.Describe();
    EXPECT_EQ(ended->lParam, id);
    EXPECT_TRUE(first->Succeeded()) << first->Log();
    // Nothing of the refused call reached the client.
    for (const auto& event : events_.events())
        EXPECT_EQ(event.lParam, id) << events_.Describe();
}

TEST_F(SipStackTest, UnknownIdsLeaveTheCallUpAndMinusOneEndsTheCurrentCall) {
    for (const bool reject : {false, true}) {
        SCOPED_TRACE(reject ? "ringing in, rejected" : "connected, terminated");
        auto caller = CallFrom("<sip:13800138000@127.0.0.1>", localPort_, 600000);
        const auto incoming = events_.Next(kSipIncoming);
        ASSERT_TRUE(incoming) << events_.Describe();
        const int id = static_cast<int>(incoming->lParam);
        if (!reject) {
            engine_.sip_answer(id);
            ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
        }
        engine_.sip_terminate(id + 100);
        engine_.sip_reject(id + 100);
        // A later request is handled after the ones above, so the call has outlived them.
        EXPECT_EQ(engine_.sip_call("1001", "", "127.0.0.1:9"), -1);
        EXPECT_EQ(engine_.sip_get_call_state(), reject ? SIP_STATE_SETTING_UP : kSipStateConnected);
        if (reject)
            engine_.sip_reject(-1);
        else
            engine_.sip_terminate(-1);
        const auto ended = events_.Next(kSipCallEnded);
        ASSERT_TRUE(ended) << events_.Describe();
        EXPECT_EQ(ended->lParam, id);
        EXPECT_TRUE(caller->Succeeded()) << caller->Log();
    }
}

// A gateway running a 90-s session timer with the caller as refresher hears "timer" offered
// and a refresh (a re-INVITE: it allows no UPDATE) before the interval is up; a refresh it
// refuses ends the call cleanly, with BYE, before the gateway would drop it.
TEST_F(SipStackTest, GatewaySessionTimerIsRefreshedAndAFailedRefreshEndsTheCall) {
    // Its audio keeps the call from ending for want of media.
    test::RtpTonePeer audio(1000);
    Sipp gateway("gateway_timer", {"-key", "rtp_port", std::to_string(audio.port())}, 0,
                 {{"@REFRESHES@", "0"}});
    const int id = CallUntilAnswered(gateway);
    const auto ended = events_.Next(kSipCallEnded, std::chrono::seconds(90));
    ASSERT_TRUE(ended) << events_.Describe() << gateway.Log();
    EXPECT_EQ(ended->lParam, id);
    EXPECT_TRUE(gateway.Succeeded()) << gateway.Log();
    EXPECT_NE(gateway.ActionLog().find("refresh "), std::string::npos) << gateway.ActionLog();
}

// A gateway calling in with a 90-s session timer: the call outlives the interval whether the
// gateway refreshes it (its re-INVITEs answered) or leaves the refreshing to the client, which
// must then refresh with re-INVITEs, since the gateway allows no UPDATE.
TEST_F(SipStackTest, IncomingGatewayCallOutlivesItsSessionTimer) {
    // Session-Expires parameters and the scenario's flow; without a refresher named, the
    // client's answer names itself.
    const std::pair<const char*, const char*> cases[] = {{";refresher=uac", "gateway_refreshes"},
                                                         {"", "callee_refreshes"}};
    for (const auto& [refresher, flow] : cases) {
        SCOPED_TRACE(std::string("Session-Expires: 90") + refresher);
        test::RtpTonePeer audio(1000);
        Sipp gateway("gateway_call_in_timer",
                     {"-key", "rtp_port", std::to_string(audio.port()), "-s", "1001",
                      "127.0.0.1:" + std::to_string(localPort_)},
                     0, {{"@REFRESHER@", refresher}, {"@FLOW@", flow}});
        const auto incoming = events_.Next(kSipIncoming);
        ASSERT_TRUE(incoming) << events_.Describe() << gateway.Log();
        engine_.sip_answer(static_cast<int>(incoming->lParam));
        ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
        EXPECT_TRUE(gateway.Succeeded(std::chrono::seconds(150)))
            << gateway.Log() << gateway.ActionLog();
        EXPECT_NE(gateway.ActionLog().find("refresh 2"), std::string::npos) << gateway.ActionLog();
        EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
    }
}

TEST_F(SipStackTest, QuitEndsTheCall) {
    Sipp line("answer", {"-key", "rtp_port", std::to_string(test::FreeUdpPort())});
    CallUntilAnswered(line);
    engine_.sip_quit();
    EXPECT_TRUE(line.Succeeded()) << "the far end saw no BYE: " << line.Log();
    EXPECT_EQ(engine_.sip_get_call_state(), SIP_STATE_IDLE);
    EXPECT_EQ(engine_.sip_call("1001", "88880001", line.address()), -1);
}

}  // namespace
}  // namespace talvoro
