/*
 * Drives CallPanel through its public slots and fields while a SipEngine runs a FakeSipEngine. The
 * fake records each engine call as text in its journal and posts engine events, which reach
 * CallPanel::OnCallMessage over the engineMessage signal. Each test checks what the panel shows
 * and keeps: the hint text, the call id and connected flags, the talk-time timer and the dial
 * history kept in settings. It also checks the callLogged, incomingCall and ringingEnded signals
 * and the message boxes caught by a MessageBoxRecorder. TestMixer carries out the volume requests
 * that SetMixer hands to the panel, and MixerValue's scaling is checked on its own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "protocol/client_state.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "support/fake_sip_engine.h"
#include "support/modal_watcher.h"
#include "telephony/call_panel.h"
#include "telephony/mixer.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using test::FakeSipEngine;
using test::WaitFor;
using namespace std::chrono_literals;

// The call page over the stand-in engine, signed in as 8001 and registered.
class CallPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // ClientState is global, so it is rebuilt first; the account and server set here reappear
        // in the expected sip_call journal entry and in the CALLOUT log.
        ClientState = ClientStateRecord();
        ClientState.account = "8001";
        ClientState.sipServer = "127.0.0.1:5062";
        ClientState.language = "简体中文";
        OpenLanguageFile(ClientState.language);
        // Clears history slots mobileList0 through mobileList4, so tests that read mobileList0 see
        // only the number they dialled.
        for (int i = 0; i <= 4; ++i)
            WriteSetting(ListSettingName("mobileList", i), "");
        // sip_init and every later engine call need the library loaded, so a failed load stops the
        // test here with its error text.
        ASSERT_TRUE(engine_.Load()) << engine_.LoadError();
        engine_.sip_init("sipphone", 0, 11);
        panel_.SetEngine(&engine_);
        // Event adds its own connection after this one, and Qt calls the slots of one signal in
        // the order they were connected.
        QObject::connect(&engine_, &SipEngine::engineMessage, &panel_, &CallPanel::OnCallMessage);
        // Marks the panel registered without any registration exchange; a test that needs the
        // unregistered path clears the flag itself.
        panel_.m_sipregok = true;
        // Resetting after sip_init leaves the setup calls out of the journal, so LastCall and the
        // journal-empty checks only see what the test did.
        fake_.Reset();
    }

    // Delivers one engine event and waits until the panel has handled it.
    void Event(uint message, qintptr wParam, qintptr lParam) {
        bool seen = false;
        // The temporary connection sets seen when the event arrives, WaitFor polls it, and the
        // disconnect keeps later events from writing to this call's finished local.
        auto c = QObject::connect(&engine_, &SipEngine::engineMessage, [&] { seen = true; });
        fake_.Post(message, wParam, lParam);
        ASSERT_TRUE(WaitFor([&] { return seen; }));
        QObject::disconnect(c);
    }

    void Dial(const QString& number) {
        panel_.FlatComboBoxCalledID->setEditText(number);
        panel_.RzBmpButtonSipCallClick();
    }

    // Gives an empty string when nothing was called, so tests can compare against it without first
    // checking the journal size.
    std::string LastCall() const { return fake_.Journal().empty() ? "" : fake_.Journal().back(); }
    QString Hint() const { return panel_.RzLabelSipHint->text(); }

    FakeSipEngine fake_;
    SipEngine engine_;
    CallPanel panel_;
    MessageBoxRecorder boxes_;
};

// Unregistered, any number gets msg42; registered, " 1234567 " trims to seven digits and gets
// msg54, while the eight-digit number in the next test is dialled. Neither refusal reaches the
// engine or the history.
TEST_F(CallPanelTest, RefusesToDialUnregisteredOrShortNumbers) {
    panel_.m_sipregok = false;
    Dial("13800138000");
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg42"));
    panel_.m_sipregok = true;
    Dial(" 1234567 ");
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg54"));
    EXPECT_TRUE(fake_.Journal().empty());
    EXPECT_EQ(ReadSetting("mobileList0"), "");
}

TEST_F(CallPanelTest, DialsRemembersAndLogsTheCall) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
    // Whatever sip_call returns becomes m_sipcallid: here 3.
    fake_.SetCallResult(3);
    Dial(" 12345678 ");
    EXPECT_EQ(LastCall(), "sip_call(8001,12345678,127.0.0.1:5062)");
    EXPECT_EQ(panel_.m_sipcallid, 3);
    EXPECT_EQ(ReadSetting("mobileList0"), "12345678");
    ASSERT_EQ(logged.count(), 1);
    // The logged arguments are the kind, the calling party and the called party, in that order.
    EXPECT_EQ(logged[0], (QVariantList{"CALLOUT", "8001", "12345678"}));

    // m_sipcallid still holds 3, so the panel refuses with a hint and logs nothing new.
    Dial("13800138000");  // a call is under way
    EXPECT_EQ(Hint(), "请先挂断上次呼叫");
    EXPECT_EQ(logged.count(), 1);
}

TEST_F(CallPanelTest, RefusedCallIsNotLoggedButStaysInTheHistory) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
    // A negative result leaves the id at -1 and logs nothing, yet the number was already written
    // to the history before the call was attempted.
    fake_.SetCallResult(-1);
    Dial("13800138000");
    EXPECT_EQ(Hint(), "呼叫失败");
    EXPECT_EQ(panel_.m_sipcallid, -1);
    EXPECT_EQ(logged.count(), 0);
    EXPECT_EQ(ReadSetting("mobileList0"), "13800138000");
}

TEST_F(CallPanelTest, FollowsAnOutgoingCallThroughItsStatesAndTalkTime) {
    fake_.SetCallResult(5);
    Dial("13800138000");
    Event(kSipProceeding, 0, 5);
    EXPECT_EQ(Hint(), LangText("sip", "SipHint05"));
    Event(kSipRinging, 0, 5);
    EXPECT_EQ(Hint(), LangText("sip", "SipHint07"));
    Event(kSipAnswered, 0, 5);
    EXPECT_TRUE(panel_.m_sipconnected);
    EXPECT_TRUE(panel_.TimerConnected->isActive());
    // With 65 seconds reported, the timer tick formats the talk time as 00:01:05 after four
    // spaces.
    fake_.SetCall(kSipStateConnected, 1, 65);
    // Calls the timer slot directly rather than waiting for TimerConnected to fire.
    panel_.TimerConnectedTimer();
    EXPECT_EQ(Hint(), "    00:01:05");
    Event(kSipCallEnded, 0, 5);
    EXPECT_EQ(Hint(), LangText("sip", "SipHint09"));
    EXPECT_EQ(panel_.m_sipcallid, -1);
    EXPECT_FALSE(panel_.m_sipconnected);
    EXPECT_FALSE(panel_.TimerConnected->isActive());
}

// The padlock beside the talk time shows while the connected call's audio is encrypted,
// with its tooltip, and goes with the call.
TEST_F(CallPanelTest, APadlockBesideTheTalkTimeShowsAnEncryptedCall) {
    // Both passes share one panel, so the first call's end must reset the call id or the second
    // Dial would be refused.
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        fake_.SetCallResult(5);
        Dial("13800138000");
        Event(kSipAnswered, 0, 5);
        fake_.SetCall(kSipStateConnected, 1, 3);
        fake_.SetEncrypted(encrypted);
        panel_.TimerConnectedTimer();
        // isVisibleTo is used because the panel itself is never shown, so isVisible would always
        // be false.
        EXPECT_EQ(panel_.RzImageSipLock->isVisibleTo(&panel_), encrypted);
        EXPECT_EQ(panel_.RzImageSipLock->toolTip(),
                  encrypted ? LangText("sip", "SipEncrypted") : QString());
        Event(kSipCallEnded, 0, 5);
        EXPECT_FALSE(panel_.RzImageSipLock->isVisibleTo(&panel_));
    }
}

TEST_F(CallPanelTest, FailureTextsDependOnTheStatus) {
    // 404 and 486 share one text, 420 has its own, and kSipNotEncrypted maps to SipNotEncrypted.
    struct Case {
        int status;
        const char* key;
    } cases[] = {{420, "SipHint10"},
                 {486, "SipHint06"},
                 {404, "SipHint06"},
                 {kSipNotEncrypted, "SipNotEncrypted"}};
    // Each case places a fresh call with id 1; the failure must reset the id to -1 or the next
    // Dial would be refused.
    for (const auto& c : cases) {
        fake_.SetCallResult(1);
        Dial("13800138000");
        Event(kSipCallFailed, c.status, 1);
        EXPECT_EQ(Hint(), LangText("sip", c.key)) << c.status;
        EXPECT_EQ(panel_.m_sipcallid, -1);
    }
}

TEST_F(CallPanelTest, IncomingCallIsLoggedAnsweredOrRejected) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
    QSignalSpy announced(&panel_, &CallPanel::incomingCall);
    struct Case {
        const char* engineCaller;
        const char* shown;
    } cases[] = {{"13800138000<sip:13800138000@127.0.0.1>", "13800138000"},
                 {"<sip:13800138000@127.0.0.1>", ""},
                 {"\"张三\" <sip:13800138000@127.0.0.1>", "\"张三\""}};
    // The shown caller is the text before '<' without the space before it: empty when the string
    // starts with '<', and quotes are kept.
    for (const auto& c : cases) {
        fake_.SetCaller(c.engineCaller);
        Event(kSipIncoming, 0, 7);
        EXPECT_EQ(logged.last(), (QVariantList{"CALLIN", c.shown, "8001"}));
        EXPECT_EQ(Hint(), LangText("sip", "SipHint03") + ":" + c.shown);
        // incomingCall carries exactly the text put in the hint.
        EXPECT_EQ(announced.last()[0].toString(), Hint());
        Event(kSipCallEnded, 0, 7);
    }
    Event(kSipIncoming, 0, 7);
    panel_.RzBmpButtonSipHangClick();  // still ringing: declined
    EXPECT_EQ(LastCall(), "sip_reject(7)");
    Event(kSipCallEnded, 0, 7);
    Event(kSipIncoming, 0, 8);
    panel_.RzBmpButtonSipCallClick();  // the call button answers
    EXPECT_EQ(LastCall(), "sip_answer(8)");
    // Answered, though not yet reported connected: a decline would no longer apply.
    panel_.RzBmpButtonSipHangClick();
    EXPECT_EQ(LastCall(), "sip_terminate(8)");
    Event(kSipCallEnded, 0, 8);
    // Even with no call the button calls sip_terminate, passing the idle id -1.
    panel_.RzBmpButtonSipHangClick();  // nothing under way
    EXPECT_EQ(LastCall(), "sip_terminate(-1)");
}

// Each incoming call stops ringing once; only one the caller gave up on was missed.
TEST_F(CallPanelTest, RingingEndsOnceAndOnlyACallGivenUpIsMissed) {
    // The bool argument of ringingEnded is true only for a missed call.
    QSignalSpy ended(&panel_, &CallPanel::ringingEnded);
    panel_.m_sipregok = true;
    struct Case {
        const char* name;
        std::function<void()> stop;
        bool missed;
    } cases[] = {
        {"answered", [&] { Event(kSipAnswered, 0, 7); }, false},
        {"answered here, gone before it connected", [&] { panel_.RzBmpButtonSipCallClick(); },
         false},
        {"declined", [&] { panel_.RzBmpButtonSipHangClick(); }, false},
        {"given up", [] {}, true},
        {"failed", [&] { Event(kSipCallFailed, 487, 7); }, true},
    };
    // Each case rings call 7, stops it one way, then ends it. ringingEnded must fire exactly once,
    // whether the stop already ended the ringing or the end event did; "given up" and "failed"
    // leave it ringing until then, so they count as missed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        Event(kSipIncoming, 0, 7);
        c.stop();
        Event(kSipCallEnded, 0, 7);
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended[0][0].toBool(), c.missed);
    }
    // An outgoing call never rang here.
    ended.clear();
    // Placing a call and ending it must not emit ringingEnded at all.
    fake_.SetCallResult(3);
    Dial("13800138000");
    Event(kSipCallEnded, 0, 3);
    EXPECT_EQ(ended.count(), 0);
}

TEST_F(CallPanelTest, KeysTypeDigitsOrSendTonesDuringACall) {
    // Key index 0 to 9 is a digit, 10 is '*' and 11 is '#'. With no call, digits are appended to
    // the number box, giving "10", and Clear removes the last character, leaving "1".
    panel_.RzBmpButtonNum0Click(1);
    panel_.RzBmpButtonNum0Click(0);
    panel_.RzBmpButtonNum0Click(10);  // "*" types nothing
    panel_.RzBmpButtonNum0Click(11);  // "#" neither
    EXPECT_EQ(panel_.FlatComboBoxCalledID->currentText(), "10");
    panel_.RzBmpButtonNumClearClick();
    EXPECT_EQ(panel_.FlatComboBoxCalledID->currentText(), "1");
    EXPECT_TRUE(fake_.Journal().empty());

    // Once connected, keys go to sip_send_dtmf instead of the box, which keeps "1".
    Event(kSipAnswered, 0, 2);
    panel_.RzBmpButtonNum0Click(11);
    EXPECT_EQ(LastCall(), "sip_send_dtmf(#,-1,0,300)");
    panel_.RzBmpButtonNum0Click(4);
    EXPECT_EQ(LastCall(), "sip_send_dtmf(4,-1,0,300)");
    EXPECT_EQ(panel_.FlatComboBoxCalledID->currentText(), "1");
}

TEST_F(CallPanelTest, NumberBoxesTakeOnlyDialCharacters) {
    QLineEdit* edit = panel_.FlatComboBoxCalledID->lineEdit();
    // Presses carry text and no key code; the filter lets through digits, '#', '*' and space, and
    // drops "a" and "-".
    for (const char* text : {"1", "a", "#", "-", "*", " ", "9"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), "1#* 9");
}

TEST_F(CallPanelTest, EditingAndFocusKeysPassTheTypingFilter) {
    // Focus and Tab moves need a shown, active window; the panel is given back no parent at the
    // end so the window's destruction does not delete the fixture's member.
    QWidget window;
    panel_.setParent(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    QLineEdit* edit = panel_.FlatComboBoxCalledID->lineEdit();
    edit->setText("12345");
    edit->setFocus();
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);  // carries the text U+007F on X11
    // Trace: "12345" with the cursor at 0; each Delete removes one character, giving "345"; End
    // then Backspace leaves "34".
    QKeyEvent x11Delete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    QApplication::sendEvent(edit, &x11Delete);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "34");
    // Activating the window may take effect later, so focus is awaited before Tab is tested.
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_FALSE(edit->hasFocus());  // on to the keypad
    panel_.setParent(nullptr);
}

// A mixer for the mixer's thread: it notes what it was asked and gives the answer set from
// the test; with a gate it holds each request until the test opens it (at most 10 s, so
// that a mixer called on the window thread fails the test rather than hanging it).
class TestMixer : public std::enable_shared_from_this<TestMixer> {
  public:
    CallPanel::MixerSetter Setter(bool gated = false) {
        // The lambda owns a shared_ptr to the mixer, so the mixer lives as long as any request the
        // panel still holds. shared_from_this requires the mixer to be owned by a shared_ptr,
        // hence make_shared in the tests.
        return [self = shared_from_this(), gated](std::uint8_t line, std::uint16_t value) {
            std::unique_lock lock(self->mutex_);
            // On timeout the request still goes on, but it is noted so the test fails instead of
            // hanging.
            if (gated && !self->changed_.wait_for(lock, 10s, [&] { return self->open_; }))
                self->heldTheWindow_ = true;
            // Requests are recorded under the lock in the order they run.
            self->applied_.emplace_back(line, value);
            return self->answer_;
        };
    }
    void Answer(MixerResult answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Notified after the lock is released, so a waiting request can take the lock at once.
        changed_.notify_all();
    }
    // Returns a copy, so callers read it without holding the lock.
    std::vector<std::pair<int, int>> Applied() {
        std::lock_guard lock(mutex_);
        return applied_;
    }
    // Waits until the last volume the mixer set on this line is this one.
    bool Reached(int line, int value) {
        return WaitFor([&] {
            const auto applied = Applied();
            // Searches from the end, so only the latest value set on the line counts.
            const auto last = std::find_if(applied.rbegin(), applied.rend(),
                                           [&](const auto& set) { return set.first == line; });
            return last != applied.rend() && last->second == value;
        });
    }
    bool HeldTheWindow() {
        std::lock_guard lock(mutex_);
        return heldTheWindow_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool heldTheWindow_ = false;
    MixerResult answer_ = MixerResult::Done;
    std::vector<std::pair<int, int>> applied_;
};

TEST_F(CallPanelTest, SlidersSetTheMixerAndAFailingMixerIsReportedOnce) {
    auto mixer = std::make_shared<TestMixer>();
    panel_.SetMixer(mixer->Setter());
    // SetVolumes stores values without touching the mixer; ApplyVolumes sends speakers then
    // microphone, so reaching the microphone value means both have arrived.
    panel_.SetVolumes(50000, 60000);
    EXPECT_TRUE(mixer->Applied().empty());
    panel_.ApplyVolumes();  // speakers first
    ASSERT_TRUE(mixer->Reached(kMicrophone, 50000));
    EXPECT_EQ(mixer->Applied(),
              (std::vector<std::pair<int, int>>{{kSpeakers, 60000}, {kMicrophone, 50000}}));
    EXPECT_EQ(panel_.RzTrackBarSndVolume->value(), 60000);

    // Moving a slider updates m_MicVolume or m_SndVolume and sends the value to the mixer.
    panel_.RzTrackBarMicVolume->setValue(0);
    panel_.RzTrackBarSndVolume->setValue(65535);
    EXPECT_EQ(panel_.m_MicVolume, 0);
    EXPECT_EQ(panel_.m_SndVolume, 65535);
    EXPECT_TRUE(mixer->Reached(kSpeakers, 65535));

    // NoLine produces no box; the three Refused answers that follow must produce exactly one.
    mixer->Answer(MixerResult::NoLine);  // no microphone line: silent
    panel_.RzTrackBarMicVolume->setValue(100);
    ASSERT_TRUE(mixer->Reached(kMicrophone, 100));
    mixer->Answer(MixerResult::Refused);
    for (int v : {200, 300, 400})
        panel_.RzTrackBarSndVolume->setValue(v);
    ASSERT_TRUE(mixer->Reached(kSpeakers, 400));
    // The mixer's answers come back in order: once this one is in, all before it are.
    mixer->Answer(MixerResult::Done);
    panel_.RzTrackBarMicVolume->setValue(500);
    ASSERT_TRUE(mixer->Reached(kMicrophone, 500));
    ASSERT_TRUE(WaitFor([&] { return !boxes_.shown().empty(); }));
    // Handles any queued answers, so a second box would already be counted before the size check.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.LastText(), "SetControlDetails Error");
    EXPECT_EQ(boxes_.shown()[0].title, "Talvoro");
}

// A sound server slow to answer, or the engine loading its sound libraries, holds the
// mixer and not the window; the slider's steps meanwhile end in its last position.
TEST_F(CallPanelTest, AMixerThatDoesNotAnswerHoldsNoWindow) {
    auto mixer = std::make_shared<TestMixer>();
    // With the gate closed the first request waits; the three slider steps arrive meanwhile, and
    // m_SndVolume already reads 3000, so the window thread was not blocked. Only 3000 may reach
    // the mixer, not 1000 or 2000.
    panel_.SetMixer(mixer->Setter(true));
    panel_.SetVolumes(50000, 60000);
    panel_.ApplyVolumes();
    for (int v : {1000, 2000, 3000})
        panel_.RzTrackBarSndVolume->setValue(v);
    EXPECT_EQ(panel_.m_SndVolume, 3000);
    mixer->Open();
    ASSERT_TRUE(mixer->Reached(kSpeakers, 3000));
    EXPECT_FALSE(mixer->HeldTheWindow());
    for (const auto& [line, value] : mixer->Applied())
        EXPECT_TRUE(value != 1000 && value != 2000) << "step " << value << " set on its own";
}

// MixerValue maps 0 to 65535 linearly onto [min, max]: 32768 over 0 to 100 is about 50.0008,
// expected as 50, and the ends 0 and 65535 give min and max, also for negative ranges.
TEST(MixerValue, SpreadsTheScaleOverTheControlsRange) {
    struct Case {
        std::uint16_t value;
        long min, max, expected;
    } cases[] = {{0, 0, 87, 0},
                 {65535, 0, 87, 87},
                 {32768, 0, 100, 50},
                 {0, -10, 10, -10},
                 {65535, -10, 10, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(MixerValue(c.value, c.min, c.max), c.expected) << c.value << " " << c.max;
}

}  // namespace
}  // namespace talvoro
