#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>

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

// The call page over the stand-in engine, signed in as 8001 and registered.
class CallPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClientState = ClientStateRecord();
        ClientState.account = "8001";
        ClientState.sipServer = "127.0.0.1:5062";
        ClientState.language = "简体中文";
        OpenLanguageFile(ClientState.language);
        for (int i = 0; i <= 4; ++i)
            WriteSetting(ListSettingName("mobileList", i), "");
        ASSERT_TRUE(engine_.Load()) << engine_.LoadError();
        engine_.sip_init("sipphone", 0, 11);
        panel_.SetEngine(&engine_);
        QObject::connect(&engine_, &SipEngine::engineMessage, &panel_, &CallPanel::OnCallMessage);
        panel_.m_sipregok = true;
        fake_.Reset();
    }

    // Delivers one engine event and waits until the panel has handled it.
    void Event(uint message, qintptr wParam, qintptr lParam) {
        bool seen = false;
        auto c = QObject::connect(&engine_, &SipEngine::engineMessage, [&] { seen = true; });
        fake_.Post(message, wParam, lParam);
        ASSERT_TRUE(WaitFor([&] { return seen; }));
        QObject::disconnect(c);
    }

    void Dial(const QString& number) {
        panel_.FlatComboBoxCalledID->setEditText(number);
        panel_.RzBmpButtonSipCallClick();
    }

    std::string LastCall() const { return fake_.Journal().empty() ? "" : fake_.Journal().back(); }
    QString Hint() const { return panel_.RzLabelSipHint->text(); }

    FakeSipEngine fake_;
    SipEngine engine_;
    CallPanel panel_;
    MessageBoxRecorder boxes_;
};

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
    fake_.SetCallResult(3);
    Dial(" 12345678 ");
    EXPECT_EQ(LastCall(), "sip_call(8001,12345678,127.0.0.1:5062)");
    EXPECT_EQ(panel_.m_sipcallid, 3);
    EXPECT_EQ(ReadSetting("mobileList0"), "12345678");
    ASSERT_EQ(logged.count(), 1);
    EXPECT_EQ(logged[0], (QVariantList{"CALLOUT", "8001", "12345678"}));

    Dial("13800138000");  // a call is under way
    EXPECT_EQ(Hint(), "请先挂断上次呼叫");
    EXPECT_EQ(logged.count(), 1);
}

TEST_F(CallPanelTest, RefusedCallIsNotLoggedButStaysInTheHistory) {
    QSignalSpy logged(&panel_, &CallPanel::callLogged);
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
    fake_.SetCall(kSipStateConnected, 1, 65);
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
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        fake_.SetCallResult(5);
        Dial("13800138000");
        Event(kSipAnswered, 0, 5);
        fake_.SetCall(kSipStateConnected, 1, 3);
        fake_.SetEncrypted(encrypted);
        panel_.TimerConnectedTimer();
        EXPECT_EQ(panel_.RzImageSipLock->isVisibleTo(&panel_), encrypted);
        EXPECT_EQ(panel_.RzImageSipLock->toolTip(),
                  encrypted ? LangText("sip", "SipEncrypted") : QString());
        Event(kSipCallEnded, 0, 5);
        EXPECT_FALSE(panel_.RzImageSipLock->isVisibleTo(&panel_));
    }
}

TEST_F(CallPanelTest, FailureTextsDependOnTheStatus) {
    struct Case {
        int status;
        const char* key;
    } cases[] = {{420, "SipHint10"},
                 {486, "SipHint06"},
                 {404, "SipHint06"},
                 {kSipNotEncrypted, "SipNotEncrypted"}};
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
    for (const auto& c : cases) {
        fake_.SetCaller(c.engineCaller);
        Event(kSipIncoming, 0, 7);
        EXPECT_EQ(logged.last(), (QVariantList{"CALLIN", c.shown, "8001"}));
        EXPECT_EQ(Hint(), LangText("sip", "SipHint03") + ":" + c.shown);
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
    panel_.RzBmpButtonSipHangClick();  // nothing under way
    EXPECT_EQ(LastCall(), "sip_terminate(-1)");
}

// Each incoming call stops ringing once; only one the caller gave up on was missed.
TEST_F(CallPanelTest, RingingEndsOnceAndOnlyACallGivenUpIsMissed) {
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
    fake_.SetCallResult(3);
    Dial("13800138000");
    Event(kSipCallEnded, 0, 3);
    EXPECT_EQ(ended.count(), 0);
}

TEST_F(CallPanelTest, KeysTypeDigitsOrSendTonesDuringACall) {
    panel_.RzBmpButtonNum0Click(1);
    panel_.RzBmpButtonNum0Click(0);
    panel_.RzBmpButtonNum0Click(10);  // "*" types nothing
    panel_.RzBmpButtonNum0Click(11);  // "#" neither
    EXPECT_EQ(panel_.FlatComboBoxCalledID->currentText(), "10");
    panel_.RzBmpButtonNumClearClick();
    EXPECT_EQ(panel_.FlatComboBoxCalledID->currentText(), "1");
    EXPECT_TRUE(fake_.Journal().empty());

    Event(kSipAnswered, 0, 2);
    panel_.RzBmpButtonNum0Click(11);
    EXPECT_EQ(LastCall(), "sip_send_dtmf(#,-1,0,300)");
    panel_.RzBmpButtonNum0Click(4);
    EXPECT_EQ(LastCall(), "sip_send_dtmf(4,-1,0,300)");
    EXPECT_EQ(panel_.FlatComboBoxCalledID->currentText(), "1");
}

TEST_F(CallPanelTest, NumberBoxesTakeOnlyDialCharacters) {
    QLineEdit* edit = panel_.FlatComboBoxCalledID->lineEdit();
    for (const char* text : {"1", "a", "#", "-", "*", " ", "9"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(edit->text(), "1#* 9");
}

TEST_F(CallPanelTest, EditingAndFocusKeysPassTheTypingFilter) {
    QWidget window;
    panel_.setParent(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    QLineEdit* edit = panel_.FlatComboBoxCalledID->lineEdit();
    edit->setText("12345");
    edit->setFocus();
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_Delete);  // carries the text U+007F on X11
    QKeyEvent x11Delete(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    QApplication::sendEvent(edit, &x11Delete);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "34");
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_FALSE(edit->hasFocus());  // on to the keypad
    panel_.setParent(nullptr);
}

TEST_F(CallPanelTest, SlidersSetTheMixerAndAFailingMixerIsReportedOnce) {
    std::vector<std::pair<int, int>> applied;
    MixerResult answer = MixerResult::Done;
    panel_.SetMixer([&](std::uint8_t line, std::uint16_t value) {
        applied.emplace_back(line, value);
        return answer;
    });
    panel_.SetVolumes(50000, 60000);
    EXPECT_TRUE(applied.empty());
    panel_.ApplyVolumes();  // speakers first
    EXPECT_EQ(applied,
              (std::vector<std::pair<int, int>>{{kSpeakers, 60000}, {kMicrophone, 50000}}));
    EXPECT_EQ(panel_.RzTrackBarSndVolume->value(), 60000);

    panel_.RzTrackBarMicVolume->setValue(0);
    panel_.RzTrackBarSndVolume->setValue(65535);
    EXPECT_EQ(panel_.m_MicVolume, 0);
    EXPECT_EQ(panel_.m_SndVolume, 65535);
    EXPECT_EQ(applied.back(), (std::pair<int, int>{kSpeakers, 65535}));

    answer = MixerResult::NoLine;  // no microphone line: silent
    panel_.RzTrackBarMicVolume->setValue(100);
    EXPECT_TRUE(boxes_.shown().empty());
    answer = MixerResult::Refused;
    for (int v : {200, 300, 400})
        panel_.RzTrackBarSndVolume->setValue(v);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.LastText(), "SetControlDetails Error");
    EXPECT_EQ(boxes_.shown()[0].title, "Talvoro");
}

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
