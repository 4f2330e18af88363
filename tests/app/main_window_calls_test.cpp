// The main window between the engine's line events and the call page: a call outlives a
// line that goes and comes back, and an account switch ends the old account's
// registration whatever the line showed.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <algorithm>
#include <functional>

#include "account/login_window.h"
#include "app/signed_in_main_window.h"
#include "protocol/client_state.h"
#include "shell/language.h"

namespace talvoro {
namespace {

using test::WaitFor;

class MainWindowCallsTest : public test::SignedInMainWindowTest {
  protected:
    CallPanel* Panel() const { return main_->callPanel(); }
    QString Hint() const { return Panel()->RzLabelSipHint->text(); }

    // Posts an engine event and waits until the main window has handled it.
    void Event(uint message, qintptr wParam = 0, qintptr lParam = 0) {
        QSignalSpy handled(main_->findChild<SipEngine*>(), &SipEngine::engineMessage);
        fake_.Post(message, wParam, lParam);
        ASSERT_TRUE(WaitFor([&] { return handled.count() == 1; }));
    }

    int Count(const std::string& prefix) const {
        const auto journal = fake_.Journal();
        return static_cast<int>(std::count_if(
            journal.begin(), journal.end(), [&](const auto& c) { return c.starts_with(prefix); }));
    }
};

// The line drops while a call rings in or is being dialled, and may come back: the call
// keeps its id and its status line, a ringing call is still answered by the call button,
// and a dialled one is not dialled over.
TEST_F(MainWindowCallsTest, ACallKeepsItsIdAndItsStatusLineThroughALineFlap) {
    const QString ringingIn = LangText("sip", "SipHint03") + ":13800138000";
    struct Case {
        const char* name;
        std::function<void()> start;
        bool lineBack;
        std::string pressed;  // what the call button sends; empty for nothing
        QString hint;         // the status line afterwards
    } cases[] = {
        {"ringing in, line still down", [&] { Event(kSipIncoming, 0, 7); }, false, "sip_answer(7)",
         ringingIn},
        {"ringing in, line back", [&] { Event(kSipIncoming, 0, 7); }, true, "sip_answer(7)",
         ringingIn},
        {"dialled",
         [&] {
             fake_.SetCallResult(7);
             Panel()->FlatComboBoxCalledID->setEditText("13900000001");
             Panel()->RzBmpButtonSipCallClick();
             Event(kSipRinging, 0, 7);
         },
         true, "", "请先挂断上次呼叫"},
    };
    fake_.SetCaller("13800138000<sip:13800138000@127.0.0.1>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        const QString callHint = Hint();
        Event(kSipRegFailed, 503);
        EXPECT_EQ(main_->findChild<QLabel*>("RzLabel3")->text(), LangText("main", "lab2"));
        if (c.lineBack) Event(kSipRegistered);
        EXPECT_EQ(Hint(), callHint);
        EXPECT_EQ(Panel()->m_sipcallid, 7);
        const size_t before = fake_.Journal().size();
        Panel()->RzBmpButtonSipCallClick();
        const auto journal = fake_.Journal();
        EXPECT_EQ(journal.size() > before ? journal.back() : "", c.pressed);
        EXPECT_EQ(Hint(), c.hint);
        EXPECT_TRUE(boxes_.shown().empty()) << boxes_.LastText().toStdString();
        Event(kSipCallEnded, 0, 7);
        if (!c.lineBack) Event(kSipRegistered);
    }
    EXPECT_EQ(Count("sip_call"), 1);
}

// The engine reports each refresh of a registration as another success; only the first is
// news, and the status line keeps what it says.
TEST_F(MainWindowCallsTest, ARepeatedRegistrationLeavesTheStatusLineAlone) {
    EXPECT_EQ(Hint(), LangText("sip", "SipHint01"));
    Event(kSipIncoming, 0, 3);
    Event(kSipCallEnded, 0, 3);
    ASSERT_EQ(Hint(), LangText("sip", "SipHint09"));
    Event(kSipRegistered);
    EXPECT_EQ(Hint(), LangText("sip", "SipHint09"));
}

// With the line down when the switch begins, the engine still holds the old account and
// would register it again by itself once the line is back.
TEST_F(MainWindowCallsTest, AnAccountSwitchWhileTheLineIsDownEndsTheOldRegistration) {
    Event(kSipRegFailed, 503);
    fake_.Reset();
    fake_.React("sip_register", kSipRegistered);
    {
        test::ModalWatcher watcher([](QWidget* modal) {
            auto* login = qobject_cast<TLogin_Form*>(modal);
            ASSERT_NE(login, nullptr);
            login->username->setEditText(test::kOtherAccount);
            login->password->setText("654321");
            login->RzButton1Click();
        });
        main_->MenuItem2Click();
    }
    ASSERT_EQ(ClientState.account, test::kOtherAccount);
    const auto journal = fake_.Journal();
    const auto unregistered = std::find(journal.begin(), journal.end(), "sip_unregister(0)");
    const auto registered = std::find_if(journal.begin(), journal.end(), [](const auto& c) {
        return c.starts_with("sip_register(80000003,");
    });
    EXPECT_NE(unregistered, journal.end());
    EXPECT_LT(unregistered, registered);
}

}  // namespace
}  // namespace talvoro
