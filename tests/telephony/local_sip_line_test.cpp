// The local SIP line of tools/sip with the real engine: register through the proxy, call
// each test number, take a call the line makes to the registered account, register again
// when the line comes back after a stop.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <memory>

#include "protocol/client_state.h"
#include "shell/language.h"
#include "sipstack/sipstack.h"
#include "support/modal_watcher.h"
#include "support/sip_support.h"
#include "support/temp_dir.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using test::SipEventLog;

using test::LocalSipLine;

// The real engine registered as 1001 with a line of its own.
class LocalSipLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(line.address().empty()) << line.error();
        ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
        engine.sip_init("sipphone", 0, 11);
        engine.sip_register("1001", "secret", line.address(), 3600);
        ASSERT_TRUE(events.Next(kSipRegistered)) << events.Describe();
    }

    LocalSipLine line;
    SipEngine engine;
    SipEventLog events{engine};
};

TEST_F(LocalSipLineTest, RegisterCallEachTestNumberAndTakeACall) {
    const int id = engine.sip_call("1001", "88880001", line.address());
    ASSERT_GE(id, 0);
    const auto answered = events.Next(kSipAnswered);
    ASSERT_TRUE(answered) << events.Describe();
    EXPECT_EQ(answered->lParam, id);
    engine.sip_terminate(id);
    const auto ended = events.Next(kSipCallEnded);
    ASSERT_TRUE(ended) << events.Describe();
    EXPECT_EQ(ended->lParam, id);

    // 88880003 is a subscriber who is not registered (480), 88889999 nobody (404): both
    // reach the client as "not online".
    for (const auto& [number, status] :
         {std::pair{"88880003", 420}, {"88889999", 420}, {"88880004", 486}}) {
        SCOPED_TRACE(number);
        const int refusedId = engine.sip_call("1001", number, line.address());
        const auto failed = events.Next(kSipCallFailed);
        ASSERT_TRUE(failed) << events.Describe();
        EXPECT_EQ(failed->wParam, status);
        EXPECT_EQ(failed->lParam, refusedId);
    }

    const int ringingId = engine.sip_call("1001", "88880002", line.address());
    ASSERT_TRUE(events.Next(kSipRinging)) << events.Describe();
    engine.sip_terminate(ringingId);
    const auto cancelled = events.Next(kSipCallEnded);
    ASSERT_TRUE(cancelled) << events.Describe();
    EXPECT_EQ(cancelled->lParam, ringingId);

    QProcess caller;
    caller.start(LocalSipLine::Script(), {"call", "1001", "-d", line.Dir()});
    const auto incoming = events.Next(kSipIncoming);
    ASSERT_TRUE(incoming) << events.Describe();
    EXPECT_EQ(engine.sip_get_caller().rfind("13800138000<sip:13800138000@", 0), 0u)
        << engine.sip_get_caller();
    engine.sip_answer(static_cast<int>(incoming->lParam));
    ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
    engine.sip_terminate(static_cast<int>(incoming->lParam));
    ASSERT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    ASSERT_TRUE(caller.state() == QProcess::NotRunning || caller.waitForFinished(20000));
    EXPECT_EQ(caller.exitCode(), 0);
}

// The far end hangs up a call the client answered, or one it placed: the call page hears
// it within a second of the far end's BYE, stops the talk time and shows the call ended.
// The client's Contact must lead the far end's ACK and BYE back to it through the proxy,
// so its 200 OK is acknowledged at once and never sent again.
TEST_F(LocalSipLineTest, FarEndHangingUpEndsTheCallOnTheCallPageAtOnce) {
    ClientState = ClientStateRecord();
    ClientState.account = "1001";
    ClientState.sipServer = line.address();
    ClientState.language = "简体中文";
    OpenLanguageFile(ClientState.language);
    CallPanel panel;
    panel.SetEngine(&engine);
    panel.m_sipregok = true;
    QObject::connect(&engine, &SipEngine::engineMessage, &panel, &CallPanel::OnCallMessage);
    std::chrono::system_clock::time_point endedAt;
    QObject::connect(&engine, &SipEngine::engineMessage, [&](uint message, qintptr, qintptr) {
        if (message == kSipCallEnded) endedAt = std::chrono::system_clock::now();
    });

    for (const bool incoming : {true, false}) {
        SCOPED_TRACE(incoming ? "the client answered" : "the client called");
        std::unique_ptr<test::Sipp> caller;
        if (incoming) {
            caller = std::make_unique<test::Sipp>(
                "call",
                std::vector<std::string>{"-key", "from", "<sip:13800138000@127.0.0.1>", "-key",
                                         "rtp_port", std::to_string(test::FreeUdpPort()), "-s",
                                         "1001", line.address()},
                0, test::ScenarioValues{{"@HOLD_MS@", "1500"}});
            ASSERT_TRUE(events.Next(kSipIncoming)) << events.Describe();
            panel.RzBmpButtonSipCallClick();  // answers
        } else {
            panel.FlatComboBoxCalledID->setEditText("88880005");  // hangs up after 2 s
            panel.RzBmpButtonSipCallClick();
        }
        ASSERT_TRUE(events.Next(kSipAnswered)) << events.Describe();
        EXPECT_TRUE(panel.TimerConnected->isActive());
        ASSERT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
        EXPECT_EQ(panel.RzLabelSipHint->text(), LangText("sip", "SipHint09"));
        EXPECT_FALSE(panel.TimerConnected->isActive());
        EXPECT_FALSE(panel.m_sipconnected);
        EXPECT_EQ(panel.m_sipcallid, -1);
        EXPECT_TRUE(test::WaitFor([&] { return engine.sip_get_call_state() == SIP_STATE_IDLE; }));

        if (caller) {
            EXPECT_TRUE(caller->Succeeded()) << caller->Log();
        }
        const auto trace = test::ParseSippMessages(
            caller ? caller->Messages()
                   : test::ReadFileBytes(line.Dir().toStdString() + "/hang_up_messages.log"));
        const auto byes = test::FindSipMessages(trace, true, "BYE ");
        ASSERT_EQ(byes.size(), 1u) << "the far end's BYE went unanswered";
        EXPECT_LT(endedAt - byes.front().at, std::chrono::seconds(1));
        if (incoming) {
            EXPECT_EQ(test::FindSipMessages(trace, false, "SIP/2.0 200", {"CSeq: 1 INVITE"}).size(),
                      1u)
                << "the client's 200 OK was sent again";
        }
    }
}

// The line's registrar keeps its registrations in memory, so a line that was stopped and
// started again knows nobody: the engine notices the line going and coming back and
// registers again by itself, so calls to the account arrive again.
TEST_F(LocalSipLineTest, EngineRegistersAgainWhenTheLineComesBack) {
    line.Stop();
    const auto lost = events.Next(kSipRegFailed);
    ASSERT_TRUE(lost) << events.Describe();
    EXPECT_EQ(lost->wParam, 0);
    line.Restart();
    ASSERT_FALSE(line.address().empty()) << line.error();
    ASSERT_TRUE(events.Next(kSipRegistered)) << events.Describe();

    QProcess caller;
    caller.start(LocalSipLine::Script(), {"call", "1001", "-d", line.Dir()});
    const auto incoming = events.Next(kSipIncoming);
    ASSERT_TRUE(incoming) << events.Describe();
    engine.sip_reject(static_cast<int>(incoming->lParam));
    ASSERT_TRUE(events.Next(kSipCallEnded)) << events.Describe();
    ASSERT_TRUE(caller.state() == QProcess::NotRunning || caller.waitForFinished(20000));
    EXPECT_EQ(caller.exitCode(), 0);
}

}  // namespace
}  // namespace talvoro
