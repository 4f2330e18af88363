// The client's call sounds on a private sound server, with the real engine and the local SIP
// line: a call to the signed-in account rings on the chosen ringer until it is answered, a
// call to a ringing number is heard as ringback and a busy one as a busy tone on the speaker,
// and a stored ringer that is gone is named once while the default output rings instead.
#include <gtest/gtest.h>

#include <QAction>
#include <QProcess>
#include <optional>

#include "engine_window_fixture.h"
#include "shell/language.h"
#include "shell/set_form.h"
#include "shell/settings.h"
#include "sounds/call_sounds.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

using sounds::kBusyFrequency;
using sounds::kRingbackFrequency;
using sounds::kRingFrequency;
using test::Listen;

// The local SIP line's proxy is also the way calls come in.
class RingTest : public test::EngineWindowTest {
  protected:
    RingTest() : EngineWindowTest({"speaker", "ringer"}, test::kDemoPassword) {}

    void SetUp() override {
        EngineWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ringer_.emplace(pulse_, "ringer");
        speaker_.emplace(pulse_, "speaker");
    }

    // The SIP line calls the signed-in account; once answered it hangs up after a while.
    void CallIn() {
        caller_.start(test::LocalSipLine::Script(),
                      {"call", test::kDemoAccount, "-d", line_.Dir(), "-t", "3"});
        ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipcallin; }));
    }

    // How much of `tone` the ringer and the speaker carry over the next `length`.
    std::pair<double, double> Hear(double tone, std::chrono::milliseconds length) {
        const size_t ringerMark = ringer_->Position();
        const size_t speakerMark = speaker_->Position();
        Listen(length);
        return {test::MeasureTone(ringer_->Since(ringerMark), tone).coverage,
                test::MeasureTone(speaker_->Since(speakerMark), tone).coverage};
    }

    QProcess caller_;
    // Each output recorded for the whole test, from before its first sound.
    std::optional<test::SinkRecording> ringer_;
    std::optional<test::SinkRecording> speaker_;
};

TEST_F(RingTest, IncomingCallRingsOnTheChosenRingerUntilAnswered) {
    WriteSetting("RingDevice", "PulseAudio: ringer");
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_NO_FATAL_FAILURE(CallIn());
    const auto [onRinger, onSpeaker] = Hear(kRingFrequency, 4s);
    EXPECT_GE(onRinger, 0.15);
    EXPECT_LT(onSpeaker, 0.02);

    Panel()->RzBmpButtonSipCallClick();  // answers
    ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipconnected; }));
    EXPECT_LT(Hear(kRingFrequency, 2s).first, 0.02);
    EXPECT_TRUE(WaitFor([&] { return !Panel()->m_sipconnected; }));
    EXPECT_TRUE(boxes_.shown().empty());
}

TEST_F(RingTest, PlacedCallsHearRingbackAndBusyToneOnTheSpeaker) {
    WriteSetting("RingDevice", "PulseAudio: ringer");
    ASSERT_NO_FATAL_FAILURE(SignIn());
    Dial("88880002");
    ASSERT_TRUE(WaitFor([&] {
        return Panel()->RzLabelSipHint->text() == LangText("sip", "SipHint07", "对方振铃");
    }));
    const auto [onRinger, onSpeaker] = Hear(kRingbackFrequency, 4s);
    EXPECT_LT(onRinger, 0.02);
    EXPECT_GE(onSpeaker, 0.2);
    Panel()->RzBmpButtonSipHangClick();
    ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipcallid < 0 && !Panel()->m_sipconnected; }));
    // The end of a call has short beeps of its own, close to the ringback's pitch.
    const size_t ended = speaker_->Position();
    Listen(2s);
    EXPECT_LT(test::MeasureTone(speaker_->Since(ended), kRingbackFrequency).coverageAtFrequency,
              0.02);

    const size_t dialled = speaker_->Position();
    Dial("88880004");
    ASSERT_TRUE(WaitFor([&] {
        return Panel()->RzLabelSipHint->text() == LangText("sip", "SipHint06", "呼叫失败");
    }));
    Listen(3s);
    EXPECT_GE(test::MeasureTone(speaker_->Since(dialled), kBusyFrequency).coverage, 0.15);
}

// The settings dialog lists what the engine sees; a stored device that is not there is
// named once, however often the settings are applied, and its role uses the default.
TEST_F(RingTest, StoredRingerThatIsGoneIsNamedOnceAndTheDefaultRings) {
    WriteSetting("RingDevice", "PulseAudio: headset");
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_TRUE(WaitFor([&] { return !boxes_.shown().empty(); }));
    EXPECT_EQ(boxes_.LastText(), LangText("sip", "SoundDeviceGone") + "\n" + "PulseAudio: headset");

    QStringList ringers;
    test::ModalWatcher watcher([&](QWidget* modal) {
        auto* settings = qobject_cast<TSet_From*>(modal);
        ASSERT_NE(settings, nullptr);
        for (int i = 0; i < settings->RingerList->count(); ++i)
            ringers << settings->RingerList->itemText(i);
        settings->RzBitBtn1Click();
    });
    main_->findChild<QAction*>("MenuItem3")->trigger();
    EXPECT_TRUE(ringers.contains("PulseAudio: ringer")) << ringers.join(", ").toStdString();
    EXPECT_TRUE(ringers.contains("PulseAudio: headset"));
    ASSERT_TRUE(WaitFor([&] { return boxes_.shown().size() >= 2; }));
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.LastText(), LangText("set", "msg1"));

    ASSERT_NO_FATAL_FAILURE(CallIn());
    EXPECT_GE(Hear(kRingFrequency, 4s).second, 0.15);
    Panel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(WaitFor([&] { return !Panel()->m_sipcallin; }));
}

}  // namespace
}  // namespace talvoro
