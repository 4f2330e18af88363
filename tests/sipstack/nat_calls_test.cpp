// Calls through a home router's NAT, in the network lab (tools/netlab runs this binary in
// its "home" namespace): the engine registers at the SIP line on the lab's Internet side and
// calls a second engine instance behind another home's router, both ways, each end playing a tone
// into its microphone and recording its speaker on a sound server of its own. Every call must carry
// both tones, measured. A far end like a carrier's gateway (baresip without ICE, sending its
// media to the answer's address and never to where the client's media comes from) calls in
// from the Internet side, also with packets lost at random on the way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <fstream>

#include "support/far_end.h"
#include "support/pulse_audio.h"
#include "support/sip_support.h"
#include "support/temp_dir.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::FarEnd;
using test::HearsTone;
using test::PulseAudioServer;

constexpr double kClientTone = 700;
constexpr double kFarEndTone = 1100;
constexpr auto kTalkTime = 15s;
// Outlasts the longest test: three minutes idle, then a call.
constexpr auto kToneLength = 5min;
constexpr const char* kClientUser = "80000001";
constexpr const char* kFarEndUser = "90000001";

std::string Lab(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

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

// Makes the lab's router drop that share of the media packets each way from now on.
void LoseMediaPackets(int percent) {
    QProcess loss;
    loss.start(TALVORO_SOURCE_DIR "/tools/netlab/netlab",
               {"loss", "-d", QString::fromStdString(Lab("NETLAB_DIR")), QString::number(percent)});
    loss.waitForFinished(10000);
    ASSERT_EQ(loss.exitCode(), 0) << loss.readAllStandardError().toStdString();
}

// baresip on the lab's Internet side dialling the client at once, with PCMU and no ICE: it
// sends its media to the answer's address and port, and keeps doing so whatever address
// the client's media comes from. Its sound is the far end's sound server (through ALSA).
class GatewayFarEnd {
  public:
    GatewayFarEnd(const QProcessEnvironment& sound, const std::string& number) {
        const std::string server = Lab("NETLAB_SIP_SERVER");
        std::ofstream(dir_.path() / "config") << "poll_method epoll\n"
                                                 "sip_listen 0.0.0.0:0\n"
                                                 "audio_player alsa,default\n"
                                                 "audio_source alsa,default\n"
                                                 "audio_alert alsa,null\n"
                                                 "ausrc_srate 8000\n"
                                                 "auplay_srate 8000\n"
                                                 "ausrc_channels 1\n"
                                                 "auplay_channels 1\n"
                                                 "module_path /usr/lib/baresip/modules\n"
                                                 "module g711.so\n"
                                                 "module alsa.so\n"
                                                 "module account.so\n"
                                                 "module menu.so\n";
        std::ofstream(dir_.path() / "accounts")
            << "<sip:90000009@" << server << ">;regint=0;outbound=\"sip:" << server << "\"\n";
        process_.setProcessEnvironment(sound);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // No core file when it is ended with a signal.
        process_.start("sh", {"-c", "ulimit -c 0; exec \"$@\"", "sh", "ip", "netns", "exec",
                              QString::fromStdString(Lab("NETLAB_NET")), "baresip", "-f",
                              QString::fromStdString(dir_.path().string()), "-e",
                              QString::fromStdString("/dial " + number)});
        process_.waitForStarted();
    }
    ~GatewayFarEnd() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    GatewayFarEnd(const GatewayFarEnd&) = delete;
    GatewayFarEnd& operator=(const GatewayFarEnd&) = delete;

    // Hangs up (baresip sends its BYE as it ends).
    void HangUp() { process_.terminate(); }
    std::string Log() { return process_.readAll().toStdString(); }

  private:
    test::TempDir dir_;
    QProcess process_;
};

// Share of 100-ms blocks in which the tone is heard: most of the block's 20-ms frames carry
// it. A frame lost now and then leaves the block heard; a gap of 80 ms does not.
double ToneBlockShare(const std::vector<std::int16_t>& samples, double frequency) {
    constexpr size_t kBlock = test::kSoundRate / 10;
    size_t blocks = 0;
    size_t heard = 0;
    for (size_t start = 0; start + kBlock <= samples.size(); start += kBlock) {
        ++blocks;
        const std::vector<std::int16_t> block(samples.begin() + start,
                                              samples.begin() + start + kBlock);
        if (test::MeasureTone(block, frequency).coverage >= 0.5) ++heard;
    }
    return blocks ? static_cast<double>(heard) / blocks : 0;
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

    // Both ends talk for kTalkTime from now; each must hear the other's tone.
    void ExpectTwoWayAudio() {
        test::SinkRecording clientHears(client_.server, "speaker");
        test::SinkRecording farEndHears(far_.server, "speaker");
        Listen(kTalkTime);
        EXPECT_TRUE(HearsTone(clientHears.Stop(), kFarEndTone)) << "at the client";
        EXPECT_TRUE(HearsTone(farEndHears.Stop(), kClientTone)) << "at the far end";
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
    void AnswerGateway(GatewayFarEnd& far) {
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
// Internet sees it, not its home address, or the client hears nothing at all.
TEST_F(NatCallTest, GatewayWithoutIceCallsInWithAudioBothWays) {
    StartClient();
    GatewayFarEnd far(far_.server.Environment(), kClientUser);
    AnswerGateway(far);
    ExpectTwoWayAudio();
    far.HangUp();
    EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
}

// Packets lost at random are not congestion: the client keeps sending 20-ms packets, so each
// lost one leaves a gap too short to miss a word. Longer packets after the first reports of
// loss would leave the far end hearing the tone in clearly fewer blocks.
TEST_F(NatCallTest, RandomLossKeepsTheClientHeard) {
    StartClient();
    GatewayFarEnd far(far_.server.Environment(), kClientUser);
    AnswerGateway(far);
    LoseMediaPackets(15);
    // The loss reports of the first seconds would have made the engine change its packets.
    Listen(15s);
    test::SinkRecording farEndHears(far_.server, "speaker");
    Listen(kTalkTime);
    const double share = ToneBlockShare(farEndHears.Stop(), kClientTone);
    LoseMediaPackets(0);
    EXPECT_GE(share, 0.97) << "the far end heard the client in " << share * 100
                           << " % of 100-ms blocks";
    far.HangUp();
    EXPECT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
}

}  // namespace
}  // namespace talvoro
