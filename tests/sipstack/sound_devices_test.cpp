// Where a call's sound goes, measured on a private PulseAudio server: the far end's tone
// must be heard on the default output (which is not the first one the server lists) and
// nowhere else, the far end must hear the default input, and changing the defaults between
// two calls moves the second call.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "sipstack/sipstack.h"
#include "support/pulse_audio.h"
#include "support/rtp_tone_peer.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::MeasureTone;

constexpr double kFarEndTone = 1000;

void Listen(std::chrono::milliseconds length) {
    const QDeadlineTimer deadline(length);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

TEST(EngineSoundDevices, CallsUseTheDefaultOutputAndInputAndFollowAChange) {
    test::PulseAudioServer pulse({"hdmi", "headset", "mic_a", "mic_b"});
    if (!pulse.Running()) GTEST_SKIP() << pulse.error();
    pulse.UseInThisProcess();
    const test::TonePlayer micA(pulse, "mic_a", 600);
    const test::TonePlayer micB(pulse, "mic_b", 850);
    struct Case {
        const char* sink;
        const char* otherSink;
        const char* source;
        double micTone;
        double otherMicTone;
    };
    const Case cases[] = {{"headset", "hdmi", "mic_a.monitor", 600, 850},
                          {"hdmi", "headset", "mic_b.monitor", 850, 600}};
    ASSERT_TRUE(pulse.SetDefaultSink(cases[0].sink));
    ASSERT_TRUE(pulse.SetDefaultSource(cases[0].source));

    SipEngine engine;
    test::SipEventLog events(engine);
    ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
    engine.sip_init("sipphone", 0, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("default output ") + c.sink + ", input " + c.source);
        ASSERT_TRUE(pulse.SetDefaultSink(c.sink));
        ASSERT_TRUE(pulse.SetDefaultSource(c.source));
        test::RtpTonePeer farEnd(kFarEndTone);
        test::Sipp line("answer", {"-key", "rtp_port", std::to_string(farEnd.port())});
        const int id = engine.sip_call("1001", "88880001", line.address());
        ASSERT_GE(id, 0);
        ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();

        test::SinkRecording heard(pulse, c.sink);
        test::SinkRecording elsewhere(pulse, c.otherSink);
        Listen(3s);
        const auto onDefault = MeasureTone(heard.Stop(), kFarEndTone);
        const auto onOther = MeasureTone(elsewhere.Stop(), kFarEndTone);
        EXPECT_GE(onDefault.coverage, 0.6);
        EXPECT_GE(onDefault.signalToNoiseDb, 20);
        EXPECT_LT(onOther.coverage, 0.05);

        const auto sent = farEnd.Received();
        const auto microphone = MeasureTone(sent, c.micTone, test::kRtpRate);
        EXPECT_GE(microphone.coverage, 0.5);
        EXPECT_GE(microphone.signalToNoiseDb, 15);
        EXPECT_LT(MeasureTone(sent, c.otherMicTone, test::kRtpRate).coverage, 0.05);

        engine.sip_terminate(id);
        ASSERT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
        EXPECT_TRUE(line.Succeeded()) << line.Log();
    }
}

}  // namespace
}  // namespace talvoro
