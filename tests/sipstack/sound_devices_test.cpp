// Where a call's sound goes, measured on a private PulseAudio server: the far end's tone
// must be heard on the default output (which is not the first one the server lists) and
// nowhere else, the far end must hear the default input, and changing the defaults between
// two calls moves the second call. The call sounds (ring, ringback, busy tone) are heard on
// the chosen ringer, and only while they should be.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "sipstack/sipstack.h"
#include "sounds/call_sounds.h"
#include "support/modal_watcher.h"
#include "support/pulse_audio.h"
#include "support/rtp_tone_peer.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::Listen;
using test::MeasureTone;

constexpr double kFarEndTone = 1000;
using sounds::kBusyFrequency;
using sounds::kRingbackFrequency;
using sounds::kRingFrequency;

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

    std::map<std::string, test::SinkRecording> outputs;
    for (const char* sink : {"headset", "hdmi"})
        outputs.try_emplace(sink, pulse, sink);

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

        const test::SinkRecording& heard = outputs.at(c.sink);
        const test::SinkRecording& elsewhere = outputs.at(c.otherSink);
        EXPECT_TRUE(test::WaitForTone(heard, kFarEndTone)) << "the far end is not heard";
        const size_t heardMark = heard.Position();
        const size_t elsewhereMark = elsewhere.Position();
        Listen(3s);
        const auto onDefault = MeasureTone(heard.Since(heardMark), kFarEndTone);
        const auto onOther = MeasureTone(elsewhere.Since(elsewhereMark), kFarEndTone);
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

// The engine with the call sounds of the build, on a private sound server whose default
// output is "speaker" and which has a second output, "ringer".
class CallSoundsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pulse.Running()) GTEST_SKIP() << pulse.error();
        pulse.UseInThisProcess();
        ASSERT_TRUE(pulse.SetDefaultSink("speaker"));
        ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
        engine.sip_init("sipphone", localPort, 11);
        engine.sip_set_call_sounds(TALVORO_BIN_DIR "/ring.wav", TALVORO_BIN_DIR "/ringback.wav",
                                   TALVORO_BIN_DIR "/busy.wav");
        // The engine lists its devices once its user agent has started.
        const auto deadline = std::chrono::steady_clock::now() + test::kSipWait;
        while (engine.sip_get_sound_devices().empty() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(engine.sip_get_sound_devices().empty());
        ringerHeard.emplace(pulse, "ringer");
        speakerHeard.emplace(pulse, "speaker");
    }

    // The name under which the engine lists the sound server's output `sink`.
    std::string OutputNamed(const std::string& sink) {
        for (const auto& device : engine.sip_get_sound_devices())
            if (device.plays && device.name.find(sink) != std::string::npos) return device.name;
        return {};
    }

    // How much of `tone` the two outputs carry over the next `length`.
    std::pair<double, double> Hear(double tone, std::chrono::milliseconds length) {
        const size_t ringerMark = ringerHeard->Position();
        const size_t speakerMark = speakerHeard->Position();
        Listen(length);
        return {MeasureTone(ringerHeard->Since(ringerMark), tone).coverage,
                MeasureTone(speakerHeard->Since(speakerMark), tone).coverage};
    }

    // A call from the far end that waits until it is answered or refused: the engine's id
    // for it once it rings here, or -1.
    int RingIn() {
        caller_ = test::CallFrom("<sip:13800138000@127.0.0.1>", localPort, 600000);
        const auto incoming = events.Next(kSipIncoming);
        return incoming ? static_cast<int>(incoming->lParam) : -1;
    }

    // The loudness of the ring on the ringer while a call rings in.
    double RingLevel() {
        const int id = RingIn();
        if (id < 0) return -1;
        const size_t mark = ringerHeard->Position();
        Listen(4s);
        engine.sip_reject(id);
        events.Next(kSipCallEnded);
        return MeasureTone(ringerHeard->Since(mark), kRingFrequency).level;
    }

    // Takes the output `sink` away, as unplugging a headset does.
    bool Unplug(const std::string& sink) {
        std::istringstream modules(pulse.Pactl({"list", "short", "modules"}));
        for (std::string line; std::getline(modules, line);) {
            if (line.find("sink_name=" + sink + " ") == std::string::npos) continue;
            bool ok = false;
            pulse.Pactl({"unload-module", QString::fromStdString(line.substr(0, line.find('\t')))},
                        &ok);
            return ok;
        }
        return false;
    }

    // Brings the output `sink` (back), as plugging in a headset does.
    bool Plug(const std::string& sink) {
        bool ok = false;
        pulse.Pactl({"load-module", "module-null-sink", QString::fromStdString("sink_name=" + sink),
                     QString::fromStdString("sink_properties=device.description=" + sink)},
                    &ok);
        return ok;
    }

    // The headset chosen as the speaker, then unplugged: the call starts on the default.
    void ChooseUnpluggedHeadset() {
        const std::string headset = OutputNamed("headset");
        ASSERT_FALSE(headset.empty());
        ASSERT_EQ(engine.sip_set_sound_devices("", headset, ""), 0);
        ASSERT_TRUE(Unplug("headset"));
        ASSERT_TRUE(EngineSees("headset", false));
    }

    // Waits until the engine's device list does or does not name an output `sink`.
    bool EngineSees(const std::string& sink, bool there) {
        const auto deadline = std::chrono::steady_clock::now() + test::kSipWait;
        while (OutputNamed(sink).empty() == there) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    test::PulseAudioServer pulse{{"speaker", "ringer", "headset"}};
    // Each output recorded for the whole test, from before its first sound.
    std::optional<test::SinkRecording> ringerHeard;
    std::optional<test::SinkRecording> speakerHeard;
    const int localPort = test::FreeUdpPort();
    SipEngine engine;
    test::SipEventLog events{engine};
    std::unique_ptr<test::Sipp> caller_;
};

// A call from the far end rings on the ringer, not on the speaker, until it is answered.
TEST_F(CallSoundsTest, IncomingCallRingsOnTheRingerUntilAnswered) {
    const std::string ringer = OutputNamed("ringer");
    ASSERT_FALSE(ringer.empty());
    EXPECT_EQ(engine.sip_set_sound_devices("", "", ringer), 0);
    const int id = RingIn();
    ASSERT_GE(id, 0) << events.Describe();
    const auto [ringing, ringingElsewhere] = Hear(kRingFrequency, 4s);
    EXPECT_GE(ringing, 0.15);
    EXPECT_LT(ringingElsewhere, 0.02);

    engine.sip_answer(id);
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
    EXPECT_LT(Hear(kRingFrequency, 3s).first, 0.02);
    engine.sip_terminate(id);
    EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
}

// Placing a call is heard where the call will be: a far end that rings without early media
// as ringback on the speaker until the call is given up, a busy far end as a short busy
// tone there. Neither reaches the ringer, which is for calls coming in.
TEST_F(CallSoundsTest, RingbackAndBusyToneOnTheSpeaker) {
    ASSERT_EQ(engine.sip_set_sound_devices("", "", OutputNamed("ringer")), 0);
    {
        test::Sipp line("ring", {});
        const int id = engine.sip_call("1001", "88880002", line.address());
        ASSERT_GE(id, 0);
        ASSERT_TRUE(events.Next(kSipRinging)) << events.Describe();
        const auto [onRinger, onSpeaker] = Hear(kRingbackFrequency, 4s);
        EXPECT_LT(onRinger, 0.02);
        EXPECT_GE(onSpeaker, 0.2);
        engine.sip_terminate(id);
        ASSERT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
        // The end of a call has short beeps of its own, close to the ringback's pitch.
        const size_t mark = speakerHeard->Position();
        Listen(3s);
        EXPECT_LT(MeasureTone(speakerHeard->Since(mark), kRingbackFrequency).coverageAtFrequency,
                  0.02);
    }
    test::Sipp busy("reject", {}, 0, {{"@STATUS@", "486 Busy Here"}});
    const size_t ringerMark = ringerHeard->Position();
    const size_t speakerMark = speakerHeard->Position();
    ASSERT_GE(engine.sip_call("1001", "88880004", busy.address()), 0);
    const auto failed = events.Next(kSipCallFailed);
    ASSERT_TRUE(failed) << events.Describe();
    EXPECT_EQ(failed->wParam, 486);
    Listen(3s);
    EXPECT_LT(MeasureTone(ringerHeard->Since(ringerMark), kBusyFrequency).coverage, 0.02);
    EXPECT_GE(MeasureTone(speakerHeard->Since(speakerMark), kBusyFrequency).coverage, 0.15);
}

// A gateway's announcement before it answers (a reliable 183 with SDP, which must be
// acknowledged with PRACK) is heard on the speaker with no ringback mixed in, and the call
// connects afterwards.
TEST_F(CallSoundsTest, GatewayAnnouncementIsHeardWithoutRingbackAndTheCallConnects) {
    test::RtpTonePeer gateway(kFarEndTone);
    test::Sipp line("gateway_announcement", {"-key", "rtp_port", std::to_string(gateway.port())}, 0,
                    {{"@EARLY_MS@", "6000"}});
    const int id = engine.sip_call("1001", "88880001", line.address());
    ASSERT_GE(id, 0);
    ASSERT_TRUE(events.Next(kSipRinging)) << events.Describe() << line.Log();
    const size_t mark = speakerHeard->Position();
    Listen(3s);
    const auto heard = speakerHeard->Since(mark);
    EXPECT_GE(MeasureTone(heard, kFarEndTone).coverage, 0.6);
    EXPECT_LT(MeasureTone(heard, kRingbackFrequency).coverage, 0.02);
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe() << line.Log();
    engine.sip_terminate(id);
    EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    EXPECT_TRUE(line.Succeeded()) << line.Log();
}

// A far end that puts the call on hold and resumes it leaves audio flowing both ways.
TEST_F(CallSoundsTest, FarEndHoldAndResumeLeaveTwoWayAudio) {
    constexpr double kMicrophoneTone = 600;
    const test::TonePlayer microphone(pulse, "headset", kMicrophoneTone);
    ASSERT_TRUE(pulse.SetDefaultSource("headset.monitor"));
    test::RtpTonePeer farEnd(kFarEndTone);
    test::Sipp caller(
        "caller_hold",
        {"-key", "from", "<sip:13800138000@127.0.0.1>", "-key", "rtp_port",
         std::to_string(farEnd.port()), "-s", "1001", "127.0.0.1:" + std::to_string(localPort)},
        0, {{"@PAUSE_MS@", "1500"}});
    const auto incoming = events.Next(kSipIncoming);
    ASSERT_TRUE(incoming) << events.Describe() << caller.Log();
    const int id = static_cast<int>(incoming->lParam);
    engine.sip_answer(id);
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
    ASSERT_TRUE(test::WaitFor([&] {
        return caller.ActionLog().find("resumed") != std::string::npos;
    })) << caller.Log();

    farEnd.ClearReceived();
    const size_t mark = speakerHeard->Position();
    Listen(3s);
    EXPECT_GE(MeasureTone(speakerHeard->Since(mark), kFarEndTone).coverage, 0.6);
    const auto sent = MeasureTone(farEnd.Received(), kMicrophoneTone, test::kRtpRate);
    EXPECT_GE(sent.coverage, 0.5);
    EXPECT_GE(sent.signalToNoiseDb, 15);
    engine.sip_terminate(id);
    EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    EXPECT_TRUE(caller.Succeeded()) << caller.Log();
}

// The speaker slider's volume acts on chosen devices: the ring on the ringer and the call's
// audio on the speaker are played at that share of full scale.
TEST_F(CallSoundsTest, ChosenDevicesPlayAtTheSpeakerVolume) {
    ASSERT_EQ(engine.sip_set_sound_devices("", OutputNamed("speaker"), OutputNamed("ringer")), 0);
    engine.sip_set_sound_volume(65535, 65535);
    const double fullRing = RingLevel();
    engine.sip_set_sound_volume(16384, 65535);
    const double quarterRing = RingLevel();
    ASSERT_GT(fullRing, 0.1);
    EXPECT_NEAR(quarterRing / fullRing, 0.25, 0.05);

    test::RtpTonePeer farEnd(kFarEndTone);
    test::Sipp line("answer", {"-key", "rtp_port", std::to_string(farEnd.port())});
    const int id = engine.sip_call("1001", "88880001", line.address());
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
    ASSERT_TRUE(test::WaitForTone(*speakerHeard, kFarEndTone)) << "the far end is not heard";
    auto callLevel = [&] {
        const size_t mark = speakerHeard->Position();
        Listen(2s);
        return MeasureTone(speakerHeard->Since(mark), kFarEndTone).level;
    };
    engine.sip_set_sound_volume(65535, 65535);
    const double fullCall = callLevel();
    engine.sip_set_sound_volume(16384, 65535);
    const double quarterCall = callLevel();
    ASSERT_GT(fullCall, 0.05);
    EXPECT_NEAR(quarterCall / fullCall, 0.25, 0.05);
    engine.sip_terminate(id);
    EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
}

// A chosen speaker that goes away during a call: the call goes on, heard on the default.
TEST_F(CallSoundsTest, UnpluggedSpeakerMovesTheCallToTheDefault) {
    ASSERT_EQ(engine.sip_set_sound_devices("", OutputNamed("headset"), ""), 0);
    test::SinkRecording headset(pulse, "headset");
    test::RtpTonePeer farEnd(kFarEndTone);
    test::Sipp line("answer", {"-key", "rtp_port", std::to_string(farEnd.port())});
    const int id = engine.sip_call("1001", "88880001", line.address());
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
    ASSERT_TRUE(test::WaitForTone(headset, kFarEndTone)) << "the far end is not heard";
    const size_t mark = headset.Position();
    Listen(2s);
    EXPECT_GE(MeasureTone(headset.Since(mark), kFarEndTone).coverage, 0.6);
    ASSERT_TRUE(Unplug("headset"));
    // The engine looks for gone devices now and then: the call comes back on the default.
    EXPECT_TRUE(test::WaitForTone(*speakerHeard, kFarEndTone))
        << "the call never moved to the speaker";
    const auto [onRinger, onSpeaker] = Hear(kFarEndTone, 3s);
    EXPECT_GE(onSpeaker, 0.6);
    EXPECT_LT(onRinger, 0.05);
    EXPECT_EQ(engine.sip_get_call_state(), kSipStateConnected);
    EXPECT_FALSE(events.Next(kSipCallEnded, 0ms));
    engine.sip_terminate(id);
    EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    EXPECT_TRUE(line.Succeeded()) << line.Log();
}

// A ringer that is not there when chosen is reported, one that goes away later is noticed;
// either way the next call rings on the default output.
TEST_F(CallSoundsTest, RingerThatIsNotThereHandsTheRingToTheDefault) {
    EXPECT_EQ(engine.sip_set_sound_devices("", "", "PulseAudio: unplugged"), kSoundRinger);
    for (bool unplugLater : {false, true}) {
        SCOPED_TRACE(unplugLater ? "unplugged after it was chosen" : "never there");
        if (unplugLater) {
            ASSERT_EQ(engine.sip_set_sound_devices("", "", OutputNamed("headset")), 0);
            ASSERT_TRUE(Unplug("headset"));
            ASSERT_TRUE(EngineSees("headset", false));
        }
        const int id = RingIn();
        ASSERT_GE(id, 0) << events.Describe();
        const auto [onRinger, onDefault] = Hear(kRingFrequency, 4s);
        EXPECT_LT(onRinger, 0.02);
        EXPECT_GE(onDefault, 0.15);
        engine.sip_reject(id);
        EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    }
}

// A chosen speaker plugged in during a call takes the call over at once, not at the next
// renegotiation that may never come.
TEST_F(CallSoundsTest, ChosenSpeakerPluggedInDuringACallTakesTheCall) {
    ASSERT_NO_FATAL_FAILURE(ChooseUnpluggedHeadset());

    test::RtpTonePeer farEnd(kFarEndTone);
    test::Sipp line("answer", {"-key", "rtp_port", std::to_string(farEnd.port())});
    const int id = engine.sip_call("1001", "88880001", line.address());
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
    EXPECT_GE(Hear(kFarEndTone, 2s).second, 0.6) << "not on the default speaker";

    const size_t speakerMark = speakerHeard->Position();
    const auto speakerFrom = std::chrono::steady_clock::now();
    ASSERT_TRUE(Plug("headset"));
    const auto plugged = std::chrono::steady_clock::now();
    {
        test::SinkRecording heard(pulse, "headset");
        Listen(3s);
        EXPECT_GE(MeasureTone(heard.Stop(), kFarEndTone).coverage, 0.6);
    }
    const std::vector<std::int16_t> left = speakerHeard->Since(speakerMark);
    // How soon the call left the default speaker once the headset was there: the end of the
    // last 100 ms there that carry the tone.
    const size_t window = test::kSoundRate / 10;
    size_t end = 0;
    for (size_t at = 0; at + window <= left.size(); at += window / 5) {
        const std::vector<std::int16_t> part(left.begin() + at, left.begin() + at + window);
        if (MeasureTone(part, kFarEndTone).coverage >= 0.8) end = at + window;
    }
    const auto leftAt = speakerFrom + std::chrono::milliseconds(end * 1000 / test::kSoundRate);
    RecordProperty(
        "call_left_the_speaker_after_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(leftAt - plugged).count()));
    const std::vector<std::int16_t> lastSecond(
        left.end() - std::min(left.size(), size_t(test::kSoundRate)), left.end());
    EXPECT_LT(MeasureTone(lastSecond, kFarEndTone).coverage, 0.05) << "still on the speaker";
    EXPECT_EQ(engine.sip_get_call_state(), kSipStateConnected);
    engine.sip_terminate(id);
    EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    EXPECT_TRUE(line.Succeeded()) << line.Log();
}

// Moving the call's audio renegotiates the call. A far end that refuses keeps the call as it
// was, where a refused session refresh would end it.
TEST_F(CallSoundsTest, RefusedRenegotiationForANewSpeakerKeepsTheCall) {
    ASSERT_NO_FATAL_FAILURE(ChooseUnpluggedHeadset());

    test::RtpTonePeer farEnd(kFarEndTone);
    test::Sipp line("answer_refusing_reinvite",
                    {"-key", "rtp_port", std::to_string(farEnd.port())});
    const int id = engine.sip_call("1001", "88880001", line.address());
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
    ASSERT_TRUE(Plug("headset"));
    ASSERT_TRUE(test::WaitFor([&] {
        return line.ActionLog().find("refused") != std::string::npos;
    })) << line.Log();
    // A digit sent as SIP INFO reaches the far end only while the call is up.
    engine.sip_send_dtmf('5', id, SIP_DTMF_SIP_INFO, 0);
    EXPECT_TRUE(test::WaitFor([&] { return line.ActionLog().find("DTMF 5") != std::string::npos; }))
        << events.Describe() << line.Log();
    EXPECT_EQ(engine.sip_get_call_state(), kSipStateConnected);
    engine.sip_terminate(id);
    EXPECT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    EXPECT_TRUE(line.Succeeded()) << line.Log();
}

}  // namespace
}  // namespace talvoro
