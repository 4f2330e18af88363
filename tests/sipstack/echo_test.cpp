// A laptop on its own speakers: the far end's voice comes back from the speakers into the
// microphone. The far end must not hear itself, and must still hear the user talking over it.
#include <gtest/gtest.h>

#include "support/echo_path.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

// The room: the microphone hears the speakers 100 ms late and 10 dB quieter.
constexpr auto kEchoDelay = 100ms;
constexpr double kRoomLossDb = 10;
// How much of the echo the canceller removes at least in its fourth second. Without one the
// far end hears itself kRoomLossDb down within 0.1 dB; the media library's speex canceller
// removes 6 to 8 dB there, the client's own 27 to 32 (18 once in twelve calls, when its
// delay was found late).
constexpr double kLeastRemovedDb = 15;
// How much the user's voice may change from one 20-ms block to the next while the far end
// talks (the median change): a canceller that pumps the voice moved it by 3 to 7 %, the
// voice passing untouched by less than 1 %.
constexpr double kMostSwing = 0.02;

// The canceller is on for speakers and off behind a headset, which the sound server alone
// knows: the device is ALSA's "default" either way.
TEST(EchoCanceller, OnForSpeakersOffBehindAHeadset) {
    test::PulseAudioServer pulse({"speaker", "mic_feed"});
    if (!pulse.Running()) GTEST_SKIP() << pulse.error();
    ASSERT_TRUE(pulse.AddSink("headset", "device.form_factor=headset"));
    pulse.UseInThisProcess();
    ASSERT_TRUE(pulse.SetDefaultSource("mic_feed.monitor"));
    SipEngine engine;
    test::SipEventLog events(engine);
    ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
    engine.sip_init("sipphone", 0, 11);

    for (const std::string output : {"speaker", "headset"}) {
        SCOPED_TRACE("default output " + output);
        const bool cancelled = output == "speaker";
        ASSERT_TRUE(pulse.SetDefaultSink(output));
        const test::EchoPath room(pulse, output, "mic_feed", kEchoDelay, kRoomLossDb);
        ASSERT_TRUE(room.error().empty()) << room.error();
        test::EchoCallPlan plan;
        plan.farEndAlone = 4s;
        const test::EchoMeasurement echo = test::MeasureEcho(engine, events, pulse, plan);
        ASSERT_TRUE(echo.failure.empty()) << echo.failure;

        const double removed = echo.talkDb - echo.echoDb.at(3) - kRoomLossDb;
        if (cancelled)
            EXPECT_GE(removed, kLeastRemovedDb);
        else
            EXPECT_NEAR(removed, 0, 1);
        EXPECT_GE(echo.voiceAlone, 0.6);
        EXPECT_GE(echo.doubleTalk, 0.9);
        EXPECT_LE(echo.swingOverTalk, kMostSwing);
    }
}

}  // namespace
}  // namespace talvoro
