// The client's call sounds on a private sound server, with the real engine and the local SIP
// line: a call to the signed-in account rings on the chosen ringer until it is answered, a
// call to a ringing number is heard as ringback and a busy one as a busy tone on the speaker,
// and a stored ringer that is gone is named once while the default output rings instead.
#include <gtest/gtest.h>

#include <QAction>
#include <QProcess>

#include "app/main_window.h"
#include "contacts/account_database.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/set_form.h"
#include "shell/settings.h"
#include "sounds/call_sounds.h"
#include "support/modal_watcher.h"
#include "support/pulse_audio.h"
#include "support/signin_fixture.h"
#include "support/sip_support.h"
#include "telephony/call_panel.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

using sounds::kBusyFrequency;
using sounds::kRingbackFrequency;
using sounds::kRingFrequency;
using test::Listen;

// The demo account signs in silently; the platform hands out the local SIP line, whose
// proxy is also the way calls come in. The sound server's default output is "speaker".
class RingTest : public test::SignInFixture {
  protected:
    void SetUp() override {
        if (!pulse_.Running()) GTEST_SKIP() << pulse_.error();
        pulse_.UseInThisProcess();
        ASSERT_TRUE(pulse_.SetDefaultSink("speaker"));
        ASSERT_FALSE(line_.address().empty()) << line_.error();
        SignInFixture::SetUp();
        PrepareSilentSignIn();
        std::filesystem::remove(AccountDatabase().TemplateFile().parent_path() /
                                (std::string(test::kDemoAccount) + ".mdb"));
    }
    void TearDown() override {
        main_.reset();
        if (platform_) SignInFixture::TearDown();
    }
    QStringList PlatformArguments() const override {
        return {"--sip", QString::fromStdString(line_.address())};
    }

    void SignIn() {
        main_ = std::make_unique<TMain>();
        main_->callPanel()->SetMixer([](std::uint8_t, std::uint16_t) { return MixerResult::Done; });
        ASSERT_TRUE(main_->FormCreate());
        main_->show();
        ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipregok; }));
    }
    CallPanel* Panel() const { return main_->callPanel(); }

    // The SIP line calls the signed-in account; once answered it hangs up after a while.
    void CallIn() {
        caller_.start(test::LocalSipLine::Script(),
                      {"call", test::kDemoAccount, "-d", line_.Dir(), "-t", "3"});
        ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipcallin; }));
    }
    void Dial(const QString& number) {
        Panel()->FlatComboBoxCalledID->setEditText(number);
        Panel()->RzBmpButtonSipCallClick();
    }

    // How much of `tone` the ringer and the speaker carry over the next `length`.
    std::pair<double, double> Hear(double tone, std::chrono::milliseconds length) {
        test::SinkRecording ringer(pulse_, "ringer");
        test::SinkRecording speaker(pulse_, "speaker");
        Listen(length);
        return {test::MeasureTone(ringer.Stop(), tone).coverage,
                test::MeasureTone(speaker.Stop(), tone).coverage};
    }

    test::PulseAudioServer pulse_{{"speaker", "ringer"}};
    test::LocalSipLine line_{test::kDemoPassword};
    QProcess caller_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<TMain> main_;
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
    EXPECT_LT(Hear(kRingbackFrequency, 2s).second, 0.02);

    test::SinkRecording speaker(pulse_, "speaker");
    Dial("88880004");
    ASSERT_TRUE(WaitFor([&] {
        return Panel()->RzLabelSipHint->text() == LangText("sip", "SipHint06", "呼叫失败");
    }));
    Listen(3s);
    EXPECT_GE(test::MeasureTone(speaker.Stop(), kBusyFrequency).coverage, 0.15);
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
    Listen(500ms);
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.LastText(), LangText("set", "msg1"));

    ASSERT_NO_FATAL_FAILURE(CallIn());
    EXPECT_GE(Hear(kRingFrequency, 4s).second, 0.15);
    Panel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(WaitFor([&] { return !Panel()->m_sipcallin; }));
}

}  // namespace
}  // namespace talvoro
