// The signed-in client in the network lab's home network (tools/netlab runs this binary in
// its "home" namespace), registered at the SIP line on the lab's Internet side through the
// home router: the cable between the client and its router pulled and plugged back, the SIP
// server restarted, with and without a call. The status line and the banner must say what
// is true of the line, and the client must register again by itself.
//
// TALVORO_LINK_PULLS sets the pulls of LinkPulledAndPluggedBack as SECONDSxTIMES, comma
// separated (bench/link_pull.sh runs long ones); each pull prints a line of figures.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "app/main_window.h"
#include "contacts/account_database.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "support/far_end.h"
#include "support/modal_watcher.h"
#include "support/pulse_audio.h"
#include "support/signin_fixture.h"
#include "telephony/call_panel.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::Lab;
using test::Listen;
using test::RunCommand;
using test::WaitFor;

constexpr const char* kFarEndUser = "90000001";
constexpr double kFarEndTone = 1100;
constexpr double kClientTone = 700;
// Long enough for the line probe to have sent several OPTIONS and heard none answered.
constexpr auto kOptionsUnansweredFor = 20s;
// The long pull first: the client registers anew while it lasts, as its timer does during
// a long outage, and the short pulls that follow must each still be seen.
constexpr const char* kDefaultPulls = "60x1,5x20";
constexpr int kRegisterAgainAfterSeconds = 30;
// The line counts as lost after a few unanswered probes, and a call whose media stopped
// ends after the engine's no-media time-out: both well inside this.
constexpr int kLostWaitMs = 60000;
constexpr int kRegisterWaitMs = 20000;

struct Pull {
    int seconds = 0;
    int times = 0;
};

// "5x20,60x1": twenty pulls of 5 s, then one of 60 s. Anything unreadable is no pull.
std::vector<Pull> ReadPulls(const QString& text) {
    std::vector<Pull> pulls;
    for (const QString& item : text.split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split('x');
        bool secondsOk = false, timesOk = false;
        const Pull pull{parts.value(0).toInt(&secondsOk), parts.value(1).toInt(&timesOk)};
        if (parts.size() == 2 && secondsOk && timesOk && pull.seconds > 0 && pull.times > 0)
            pulls.push_back(pull);
    }
    return pulls;
}

class NetworkFaultTest : public test::SignInFixture {
  protected:
    void SetUp() override {
        if (Lab("NETLAB_HOME").empty())
            GTEST_SKIP() << "runs in the network lab: tools/netlab run -- <this program>";
        for (test::PulseAudioServer* sound : {&sound_, &farSound_}) {
            ASSERT_TRUE(sound->Running()) << sound->error();
            ASSERT_TRUE(sound->SetDefaultSink("speaker"));
            ASSERT_TRUE(sound->SetDefaultSource("mic_feed.monitor"));
        }
        sound_.UseInThisProcess();
        setenv("TALVORO_STUN_SERVER", Lab("NETLAB_STUN_SERVER").c_str(), 1);
        SignInFixture::SetUp();
        PrepareSilentSignIn();
        std::filesystem::remove(AccountDatabase().TemplateFile().parent_path() /
                                (std::string(test::kDemoAccount) + ".mdb"));
        main_ = std::make_unique<TMain>();
        Panel()->SetMixer([](std::uint8_t, std::uint16_t) { return MixerResult::Done; });
        ASSERT_TRUE(main_->FormCreate());
        main_->show();
        ASSERT_TRUE(WaitFor([&] { return LineShownUp(); }, kRegisterWaitMs));
    }
    void TearDown() override {
        PlugCable(true);
        main_.reset();
        if (platform_) SignInFixture::TearDown();
    }
    QStringList PlatformArguments() const override {
        return {"--sip", QString::fromStdString(Lab("NETLAB_SIP_SERVER"))};
    }

    CallPanel* Panel() const { return main_->callPanel(); }
    QString StatusLine() const { return Panel()->RzLabelSipHint->text(); }
    QString Banner() const { return main_->findChild<QLabel*>("RzLabel3")->text(); }

    bool LineShownUp() const { return Panel()->m_sipregok && Banner() == LangText("main", "lab3"); }
    // While no call is up the status line says so too; during a call it shows the talk time.
    bool LineShownDown() const {
        return !Panel()->m_sipregok && Banner() == LangText("main", "lab2") &&
               (Panel()->m_sipconnected || StatusLine() == LangText("sip", "SipHint02"));
    }
    bool NoCall() const {
        return !Panel()->m_sipconnected && !Panel()->m_sipcallin && Panel()->m_sipcallid == -1 &&
               !Panel()->TimerConnected->isActive();
    }

    // The cable between the client's computer and the router: the router's end of it.
    void PlugCable(bool plugged) {
        if (Lab("NETLAB_ROUTER").empty()) return;
        EXPECT_TRUE(RunCommand("ip", {"-n", QString::fromStdString(Lab("NETLAB_ROUTER")), "link",
                                      "set", "lan1", plugged ? "up" : "down"}));
    }

    // Stops the SIP line in the lab's net namespace and starts it again on its address.
    void SipLine(const char* command) {
        QStringList arguments = {"netns",
                                 "exec",
                                 QString::fromStdString(Lab("NETLAB_NET")),
                                 TALVORO_SOURCE_DIR "/tools/sip/sip-line",
                                 command,
                                 "-d",
                                 QString::fromStdString(Lab("NETLAB_DIR") + "/sip")};
        if (QString(command) == "start")
            arguments << "-a"
                      << "203.0.113.10"
                      << "-p"
                      << "5060";
        ASSERT_TRUE(RunCommand("ip", arguments));
    }

    std::unique_ptr<test::FarEnd> StartFarEnd() {
        farVoice_.emplace(farSound_, "mic_feed", kFarEndTone, 5min);
        QProcessEnvironment environment = farSound_.Environment();
        environment.insert("TALVORO_STUN_SERVER",
                           QString::fromStdString(Lab("NETLAB_STUN_SERVER")));
        auto far =
            std::make_unique<test::FarEnd>(Lab("NETLAB_NET"), kFarEndUser, Lab("NETLAB_SIP_SERVER"),
                                           environment, test::FarEnd::kAnswer);
        EXPECT_TRUE(far->Expect("registered")) << far->Log();
        return far;
    }

    void CallFarEnd(test::FarEnd& far) {
        Panel()->FlatComboBoxCalledID->setEditText(kFarEndUser);
        Panel()->RzBmpButtonSipCallClick();
        ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipconnected; })) << far.Log();
        ASSERT_TRUE(far.Expect("answered")) << far.Log();
    }

    // The far end's voice reaches the client's speaker: the media runs, and a call that
    // ends afterwards ended because of what the test did, not for want of media.
    void ExpectFarEndHeard() {
        if (!heard_) heard_.emplace(sound_, "speaker");
        const size_t mark = heard_->Position();
        Listen(4s);
        EXPECT_TRUE(test::HearsTone(heard_->Since(mark), kFarEndTone));
    }

    test::PulseAudioServer sound_{{"speaker", "mic_feed"}};
    test::PulseAudioServer farSound_{{"speaker", "mic_feed"}};
    std::optional<test::TonePlayer> farVoice_;
    std::optional<test::SinkRecording> heard_;  // the speaker, for the whole test
    MessageBoxRecorder boxes_;
    std::unique_ptr<TMain> main_;
};

// Every pull is shown as a line that is down, for as long as it lasts, and the line
// registers again soon after the cable is back.
TEST_F(NetworkFaultTest, LinkPulledAndPluggedBack) {
    const QString plan = qEnvironmentVariable("TALVORO_LINK_PULLS", kDefaultPulls);
    const std::vector<Pull> pulls = ReadPulls(plan);
    ASSERT_FALSE(pulls.empty()) << "TALVORO_LINK_PULLS: " << plan.toStdString();
    int failures = 0;
    std::map<int, int> pulled;  // pulls so far by length
    for (const Pull& pull : pulls) {
        for (int time = 0; time < pull.times; ++time) {
            const int n = ++pulled[pull.seconds];
            SCOPED_TRACE(std::to_string(pull.seconds) + " s pull, number " + std::to_string(n));
            QElapsedTimer clock;
            clock.start();
            PlugCable(false);
            const bool shown = WaitFor([&] { return LineShownDown(); }, pull.seconds * 1000);
            const double shownAfter = clock.elapsed() / 1000.0;
            if (pull.seconds > kRegisterAgainAfterSeconds) {
                Listen(std::max(std::chrono::milliseconds(0),
                                std::chrono::seconds(kRegisterAgainAfterSeconds) -
                                    std::chrono::milliseconds(clock.elapsed())));
                main_->TimerSipRegisterTimer();
            }
            Listen(std::chrono::milliseconds(
                std::max<qint64>(0, pull.seconds * 1000 - clock.elapsed())));
            const bool stillShown = LineShownDown();
            clock.restart();
            PlugCable(true);
            const bool back = WaitFor([&] { return LineShownUp(); }, kRegisterWaitMs);
            const double backAfter = clock.elapsed() / 1000.0;
            EXPECT_TRUE(shown && stillShown) << "status line: " << StatusLine().toStdString();
            EXPECT_TRUE(back) << "status line: " << StatusLine().toStdString();
            EXPECT_EQ(StatusLine(), LangText("sip", "SipHint01"));
            failures += !(shown && stillShown && back);
            std::printf(
                "pull %d s #%d: line down shown after %.2f s%s, registered %.2f s after "
                "the cable was back%s\n",
                pull.seconds, n, shownAfter, shown && stillShown ? "" : " (NOT SHOWN)", backAfter,
                back ? "" : " (NOT REGISTERED)");
            std::fflush(stdout);
        }
    }
    std::printf("pulls done, %d failed\n", failures);
    EXPECT_TRUE(boxes_.shown().empty()) << boxes_.LastText().toStdString();
}

// A call whose link goes: the engine hears no more media and ends it; the panel is left
// with no call and a status that says so, and calls work again once the cable is back.
TEST_F(NetworkFaultTest, CallEndsWhenTheLinkGoes) {
    auto far = StartFarEnd();
    ASSERT_NO_FATAL_FAILURE(CallFarEnd(*far));
    ExpectFarEndHeard();
    PlugCable(false);
    EXPECT_TRUE(WaitFor([&] { return LineShownDown(); }, kLostWaitMs));
    ASSERT_TRUE(WaitFor([&] { return NoCall(); }, kLostWaitMs)) << StatusLine().toStdString();
    EXPECT_EQ(StatusLine(), LangText("sip", "SipHint09"));
    EXPECT_EQ(Banner(), LangText("main", "lab2"));
    ASSERT_TRUE(far->Expect("ended", std::chrono::milliseconds(kLostWaitMs))) << far->Log();

    PlugCable(true);
    ASSERT_TRUE(WaitFor([&] { return LineShownUp(); }, kRegisterWaitMs));
    ASSERT_NO_FATAL_FAILURE(CallFarEnd(*far));
    Panel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(WaitFor([&] { return NoCall(); }));
    EXPECT_TRUE(far->Expect("ended")) << far->Log();
}

// A restarted SIP server has forgotten the registration: the client must register again
// by itself, or nobody can call it. A call under way keeps its media (which never passed
// the server) and ends normally afterwards.
TEST_F(NetworkFaultTest, SipServerRestarted) {
    auto far = StartFarEnd();
    {
        SCOPED_TRACE("while idle");
        SipLine("stop");
        EXPECT_TRUE(WaitFor([&] { return LineShownDown(); }, kLostWaitMs))
            << StatusLine().toStdString();
        // The far end calls in below: it must have missed the server too, or it would not
        // know to register again.
        ASSERT_TRUE(far->Expect("reg_failed")) << far->Log();
        SipLine("start");
        ASSERT_TRUE(WaitFor([&] { return LineShownUp(); }, kRegisterWaitMs));
        EXPECT_EQ(StatusLine(), LangText("sip", "SipHint01"));
        ASSERT_TRUE(far->Expect("registered")) << far->Log();
        far->Send(std::string("call ") + test::kDemoAccount);
        ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipcallin; })) << far->Log();
        Panel()->RzBmpButtonSipHangClick();
        EXPECT_TRUE(WaitFor([&] { return NoCall(); }));
        EXPECT_TRUE(far->Expect("failed")) << far->Log();
    }
    {
        SCOPED_TRACE("during a call");
        ASSERT_NO_FATAL_FAILURE(CallFarEnd(*far));
        SipLine("stop");
        EXPECT_TRUE(WaitFor([&] { return LineShownDown(); }, kLostWaitMs));
        SipLine("start");
        ASSERT_TRUE(WaitFor([&] { return LineShownUp(); }, kRegisterWaitMs));
        ExpectFarEndHeard();
        EXPECT_TRUE(Panel()->m_sipconnected);
        // The panel still knows its call: the call button asks for a hang-up first.
        Panel()->RzBmpButtonSipCallClick();
        EXPECT_EQ(StatusLine(), "请先挂断上次呼叫");
        Panel()->RzBmpButtonSipHangClick();
        EXPECT_TRUE(WaitFor([&] { return NoCall(); }));
        EXPECT_EQ(StatusLine(), LangText("sip", "SipHint09"));
        EXPECT_TRUE(far->Expect("ended")) << far->Log();
    }
}

// The client on an operator's network (the lab's carrier profile, tools/netlab -c sbc): the
// platform hands out the SIP domain, whose proxies are found through DNS SRV, and the proxy in
// front drops OPTIONS as a session border controller may.
class SbcCallTest : public NetworkFaultTest {
  protected:
    void SetUp() override {
        if (Lab("NETLAB_SIP_DOMAIN").empty())
            GTEST_SKIP() << "runs in the network lab's carrier profile: tools/netlab run -c sbc "
                            "-- <this program>";
        NetworkFaultTest::SetUp();
        if (HasFatalFailure()) return;
        voice_.emplace(sound_, "mic_feed", kClientTone, 5min);
    }
    QStringList PlatformArguments() const override {
        return {"--sip", QString::fromStdString(Lab("NETLAB_SIP_DOMAIN"))};
    }

    std::optional<test::TonePlayer> voice_;
};

// A call comes in while the proxy leaves the client's OPTIONS unanswered; the line is still
// shown up, the user answers from the window and both ends hear each other.
TEST_F(SbcCallTest, IncomingCallIsAnsweredFromTheWindowWithAudioBothWays) {
    auto far = StartFarEnd();
    // Long enough for several OPTIONS to have gone unanswered.
    Listen(kOptionsUnansweredFor);
    ASSERT_TRUE(LineShownUp()) << StatusLine().toStdString();
    far->Send(std::string("call ") + test::kDemoAccount);
    ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipcallin; })) << far->Log();
    Panel()->RzBmpButtonSipCallClick();  // answers
    ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipconnected; })) << StatusLine().toStdString();
    ASSERT_TRUE(far->Expect("answered")) << far->Log();
    const test::SinkRecording farEndHears(farSound_, "speaker");
    EXPECT_TRUE(test::WaitForTone(farEndHears, kClientTone))
        << "the far end never hears the client";
    ExpectFarEndHeard();
    EXPECT_TRUE(boxes_.shown().empty()) << boxes_.LastText().toStdString();

    Panel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(WaitFor([&] { return NoCall(); }));
    EXPECT_TRUE(far->Expect("ended")) << far->Log();
}

}  // namespace
}  // namespace talvoro
