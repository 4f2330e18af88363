// Calls through a home router's NAT, in the network lab (tools/netlab runs this binary in
// its "home" namespace): the engine registers at the SIP line on the lab's Internet side and
// calls a second engine instance behind another home's router, both ways, each end playing a tone
// into its microphone and recording its speaker on a sound server of its own. Every call must carry
// both tones, measured. A far end like a carrier's gateway (baresip without ICE, sending its
// media to the answer's address and never to where the client's media comes from) calls in
// from the Internet side, puts the call on hold and offers it anew, and also calls with
// packets lost at random on the way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>

#include "support/baresip_peer.h"
#include "support/far_end.h"
#include "support/pulse_audio.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::FarEnd;
using test::HearsTone;
using test::Lab;
using test::PulseAudioServer;
using test::WaitForTone;

constexpr double kClientTone = 700;
constexpr double kFarEndTone = 1100;
constexpr auto kTalkTime = 15s;
// Outlasts the longest test: three minutes idle, then a call.
constexpr auto kToneLength = 5min;
constexpr const char* kClientUser = "80000001";
constexpr const char* kFarEndUser = "90000001";

void Listen(std::chrono::milliseconds length) {
    const QDeadlineTimer deadline(length);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// UDP packets the lab's router has forwarded so far.
long RouterUdpPackets() {
    QProcess counter;
    counter.start(TALVORO_SOURCE_DIR "/tools/netlab/netlab",
                  {"counter", "-d", QString::fromStdString(Lab("NETLAB_DIR"))});
    counter.waitForFinished(10000);
    return counter.readAllStandardOutput().trimmed().toLong();
}

// Whether this namespace holds an open TCP connection to the SIP server: the registration
// goes over UDP, and the engine's look whether the server takes TCP closes its connection
// at once, so only a call's signalling keeps one.
bool SignallingOverTcp(const std::string& server) {
    QProcess sockets;
    sockets.start("ss", {"-Htn", "state", "established", "dst", QString::fromStdString(server)});
    sockets.waitForFinished(10000);
    return !sockets.readAllStandardOutput().trimmed().isEmpty();
}

// A carrier's gateway on the lab's Internet side calling the client: no ICE, media sent to
// the answer's address and port only.
test::BaresipOptions GatewayOptions() {
    const std::string server = Lab("NETLAB_SIP_SERVER");
    return {.netns = Lab("NETLAB_NET"),
            .account = "<sip:90000009@" + server + ">;regint=0;outbound=\"sip:" + server + "\"",
            .dial = kClientUser};
}

// One end's sound: a server with a speaker and a microphone feed playing its tone.
struct Sound {
    explicit Sound(double tone) : server({"speaker", "mic_feed"}) {
        if (!server.Running()) return;
        server.SetDefaultSink("speaker");
        server.SetDefaultSource("mic_feed.monitor");
        microphone.emplace(server, "mic_feed", tone, kToneLength);
    }
    PulseAudioServer server;
    std::optional<test::TonePlayer> microphone;
};

class NatCallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Lab("NETLAB_HOME").empty())
            GTEST_SKIP() << "runs in the network lab: tools/netlab run -- <this program>";
        ASSERT_TRUE(client_.server.Running()) << client_.server.error();
        ASSERT_TRUE(far_.server.Running()) << far_.server.error();
        client_.server.UseInThisProcess();
        server_ = Lab("NETLAB_SIP_SERVER");
    }

    // The NAT settings a client uses: STUN for a plain masquerade, a TURN relay behind a
    // symmetric NAT, where a port learnt over STUN is no use to anyone else.
    static void UseNatSettings(QProcessEnvironment* environment = nullptr) {
        const bool symmetric = Lab("NETLAB_NAT") == "symmetric";
        const std::vector<std::pair<const char*, std::string>> values = {
            {"TALVORO_STUN_SERVER", Lab("NETLAB_STUN_SERVER")},
            {"TALVORO_TURN_SERVER", symmetric ? Lab("NETLAB_STUN_SERVER") : ""},
            {"TALVORO_TURN_USER", symmetric ? Lab("NETLAB_TURN_USER") : ""},
            {"TALVORO_TURN_PASSWORD", symmetric ? Lab("NETLAB_TURN_PASSWORD") : ""}};
        for (const auto& [name, value] : values) {
            if (environment)
                environment->insert(name, QString::fromStdString(value));
            else
                setenv(name, value.c_str(), 1);
        }
    }

    void StartClient(int expires = 120) {
        UseNatSettings();
        ASSERT_TRUE(engine_.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine_.LoadError();
        engine_.sip_init("talvoro-lab", 0, 11);
        engine_.sip_register(kClientUser, "secret", server_, expires);
        ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    }

    // The far end in one of the lab's namespaces; empty: on the home network itself.
    std::unique_ptr<FarEnd> StartFarEnd(const std::string& namespaceName) {
        QProcessEnvironment environment = far_.server.Environment();
        UseNatSettings(&environment);
        // Only the client relays; the far end's router keeps ports, so STUN serves it.
        environment.remove("TALVORO_TURN_SERVER");
        auto far = std::make_unique<FarEnd>(namespaceName, kFarEndUser, server_, environment,
                                            FarEnd::kAnswer);
        EXPECT_TRUE(far->Expect("registered")) << far->Log();
        return far;
    }

    // Both ends talk: each must come to hear the other's tone, and then keep hearing it for
    // kTalkTime. How soon the first words come is the first-words benchmark's measure.
    void ExpectTwoWayAudio() {
        test::SinkRecording clientHears(client_.server, "speaker");
        test::SinkRecording farEndHears(far_.server, "speaker");
        EXPECT_TRUE(WaitForTone(clientHears, kFarEndTone)) << "the client never hears the far end";
        EXPECT_TRUE(WaitForTone(farEndHears, kClientTone)) << "the far end never hears the client";
        const size_t clientMark = clientHears.Position();
        const size_t farEndMark = farEndHears.Position();
        Listen(kTalkTime);
        EXPECT_TRUE(HearsTone(clientHears.Since(clientMark), kFarEndTone)) << "at the client";
        EXPECT_TRUE(HearsTone(farEndHears.Since(farEndMark), kClientTone)) << "at the far end";
    }

    void CallOut(FarEnd& far) {
        const int id = engine_.sip_call(kClientUser, kFarEndUser, server_);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe() << far.Log();
        ExpectTwoWayAudio();
        engine_.sip_terminate(id);
        EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
        EXPECT_TRUE(far.Expect("ended")) << far.Log();
    }

    void CallIn(FarEnd& far) {
        far.Send(std::string("call ") + kClientUser);
        const auto incoming = events_.Next(kSipIncoming);
        ASSERT_TRUE(incoming) << events_.Describe() << far.Log();
        engine_.sip_answer(static_cast<int>(incoming->lParam));
        ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
        ExpectTwoWayAudio();
        far.Send("hangup");
        EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
    }

    // Answers the call a gateway far end places.
    void AnswerGateway(test::BaresipPeer& far) {
        const auto incoming = events_.Next(kSipIncoming);
        ASSERT_TRUE(incoming) << events_.Describe() << far.Log();
        engine_.sip_answer(static_cast<int>(incoming->lParam));
        ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
    }

    Sound client_{kClientTone};
    Sound far_{kFarEndTone};
    std::string server_;
    SipEngine engine_;
    test::SipEventLog events_{engine_};
};

// Both ends behind NAT: behind plain masquerade the client's address learnt over STUN
// carries the media; behind a symmetric NAT nothing but the relay can.
TEST_F(NatCallTest, CallsBothWaysCarryAudioBothWays) {
    StartClient();
    auto far = StartFarEnd(Lab("NETLAB_FAR_HOME"));
    {
        SCOPED_TRACE("the client calls out");
        CallOut(*far);
    }
    {
        SCOPED_TRACE("the far end calls in");
        CallIn(*far);
    }
}

// With a relay the offer outgrows one UDP packet (some 1460 bytes, which would cross the
// routers in IP fragments): the INVITE goes to the server over TCP, the call carries audio
// both ways, and the far end's hang-up reaches the client through the proxy.
TEST_F(NatCallTest, RelayedCallGoesOverTcpWithAudioBothWays) {
    if (Lab("NETLAB_NAT") != "symmetric") GTEST_SKIP() << "the relay serves the symmetric NAT";
    StartClient();
    auto far = StartFarEnd(Lab("NETLAB_FAR_HOME"));
    const int id = engine_.sip_call(kClientUser, kFarEndUser, server_);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe() << far->Log();
    EXPECT_TRUE(SignallingOverTcp(server_));
    ExpectTwoWayAudio();
    far->Send("hangup");
    EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe() << far->Log();
}

// The far end shares the home network: the media takes the direct path, not the router.
TEST_F(NatCallTest, CallOnTheHomeNetworkStaysInside) {
    StartClient();
    auto far = StartFarEnd("");
    const long before = RouterUdpPackets();
    CallOut(*far);
    // Sent out and back in, fifteen seconds of audio both ways would be 1 500 packets;
    // registration and signalling are a few dozen.
    EXPECT_LT(RouterUdpPackets() - before, 100);
}

// Behind a router that forgets a UDP binding after 30 s of silence (and gives the next
// packet a new port), a client registered for an hour must still be reachable after three
// minutes without a call: only keep-alives hold its registered address open.
TEST_F(NatCallTest, IncomingCallArrivesAfterALongIdle) {
    StartClient(3600);
    auto far = StartFarEnd(Lab("NETLAB_NET"));
    Listen(180s);
    CallIn(*far);
}

// A gateway without ICE sends its media where the answer says: the client's address as the
// Internet sees it, not its home address, or the client hears nothing at all. Behind a
// symmetric NAT that address takes nothing from the gateway: the answer names the client's
// TURN relay.
TEST_F(NatCallTest, GatewayWithoutIceCallsInWithAudioBothWays) {
    StartClient();
    test::BaresipPeer far(far_.server.Environment(), GatewayOptions());
    AnswerGateway(far);
    ExpectTwoWayAudio();
    far.HangUp();
    EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
}

// The gateway puts the call on hold, resumes it and offers its session anew: each answer must
// again carry the client's address as the Internet sees it, or the gateway's media goes to
// the home address from then on and the client hears nothing.
TEST_F(NatCallTest, GatewayWithoutIceReinvitesWithAudioBothWays) {
    StartClient();
    test::BaresipPeer far(far_.server.Environment(), GatewayOptions());
    AnswerGateway(far);
    ExpectTwoWayAudio();
    {
        SCOPED_TRACE("on hold");
        test::SinkRecording farEndHears(far_.server, "speaker");
        far.Send("/hold");
        ASSERT_TRUE(far.Expect("call: hold")) << far.Log();
        // The client's answer stops its sound.
        ASSERT_TRUE(test::WaitForToneGone(farEndHears, kClientTone)) << far.Log();
    }
    {
        SCOPED_TRACE("resumed");
        far.Send("/resume");
        // Its stream follows the client's answer.
        ASSERT_TRUE(far.Expect("call: resume") && far.Expect("stream: update")) << far.Log();
        ExpectTwoWayAudio();
    }
    {
        SCOPED_TRACE("offered anew");
        far.Send("/reinvite");
        ASSERT_TRUE(far.Expect("stream: update")) << far.Log();
        ExpectTwoWayAudio();
    }
    far.HangUp();
    EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
}

// Packets lost at random are not congestion: the client keeps sending a packet every 20 ms,
// so each lost one leaves a gap too short to miss a word. Taking the loss reports for
// congestion, it went over to 40- and 80-ms packets within seconds: the router then forwards
// clearly fewer than the 50 packets a second each way (and a few RTCP reports).
TEST_F(NatCallTest, RandomLossKeepsTwentyMillisecondPackets) {
    StartClient();
    test::BaresipPeer far(far_.server.Environment(), GatewayOptions());
    AnswerGateway(far);
    ASSERT_TRUE(test::SetLabMediaLoss(15));
    // The loss reports of the first seconds would have made the engine change its packets.
    Listen(15s);
    test::SinkRecording farEndHears(far_.server, "speaker");
    const long before = RouterUdpPackets();
    Listen(kTalkTime);
    const long perSecond = (RouterUdpPackets() - before) / std::chrono::seconds(kTalkTime).count();
    const double share = test::ToneBlockShare(farEndHears.Stop(), kClientTone);
    test::SetLabMediaLoss(0);
    EXPECT_GE(perSecond, 95) << "the far end heard the client in " << share * 100
                             << " % of 100-ms blocks";
    far.HangUp();
    EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
}

}  // namespace
}  // namespace talvoro
