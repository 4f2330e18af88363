// The main window and the desktop: the notification of a ringing call on a private session
// bus, missed calls on the tray icon, call links and plain second starts handed over by the
// real program, and closing by the window manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <QWindow>
#include <functional>

#include "app/instance_channel.h"
#include "app/main_window.h"
#include "platform/instance_lock.h"
#include "protocol/client_state.h"
#include "shell/exit_form.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "support/fake_sip_engine.h"
#include "support/modal_watcher.h"
#include "support/signin_fixture.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using test::ModalWatcher;
using test::WaitFor;

const QString kNotifications = "org.freedesktop.Notifications";
const QString kNotificationsPath = "/org/freedesktop/Notifications";

struct Notification {
    uint id;
    QString summary, body;
    QStringList actions;
};

// A notification service of the test's own: records Notify and CloseNotification and
// sends ActionInvoked when the test chooses an action.
class NotificationServer : public QDBusVirtualObject {
  public:
    explicit NotificationServer(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, "test-notification-server")) {
        EXPECT_TRUE(bus_.registerService(kNotifications))
            << bus_.lastError().message().toStdString();
        EXPECT_TRUE(bus_.registerVirtualObject(kNotificationsPath, this));
    }
    ~NotificationServer() override {
        bus_.unregisterObject(kNotificationsPath);
        QDBusConnection::disconnectFromBus("test-notification-server");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        if (message.member() == "Notify" && args.size() == 8) {
            shown.push_back(
                {++lastId_, args[3].toString(), args[4].toString(), args[5].toStringList()});
            connection.send(message.createReply(QVariant::fromValue(lastId_)));
            return true;
        }
        if (message.member() == "CloseNotification" && args.size() == 1) {
            closed.push_back(args[0].toUInt());
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

    void Choose(uint id, const QString& action) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kNotificationsPath, kNotifications, "ActionInvoked");
        signal << id << action;
        bus_.send(signal);
    }

    std::vector<Notification> shown;
    std::vector<uint> closed;

  private:
    QDBusConnection bus_;
    uint lastId_ = 0;
};

// A session bus of the test's own, reached through DBUS_SESSION_BUS_ADDRESS.
class PrivateSessionBus {
  public:
    explicit PrivateSessionBus(const std::filesystem::path& folder) {
        const QString address = "unix:path=" + QString::fromStdString((folder / "bus").string());
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile",
                                      "--address=" + address, "--print-address=1"});
        if (daemon_.waitForReadyRead(10000)) address_ = daemon_.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    ~PrivateSessionBus() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        daemon_.terminate();
        daemon_.waitForFinished();
    }
    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

class DesktopTest : public test::SignInFixture {
  protected:
    void SetUp() override {
        SignInFixture::SetUp();
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        fake_.React("sip_register", kSipRegistered);
        WriteSetting("autoupgrade", "0");
        WriteSetting("AutoConnect", "1");
        WriteSetting("SavePassWord", "1");
        WriteSetting("sipUserName", test::kDemoAccount);
        WriteSetting("sipPassWord", test::kDemoPassword);
        std::filesystem::remove(AccountDatabase().TemplateFile().parent_path() /
                                (std::string(test::kDemoAccount) + ".mdb"));
        main_ = std::make_unique<TMain>();
        main_->callPanel()->SetMixer([](std::uint8_t, std::uint16_t) { return MixerResult::Done; });
    }
    void TearDown() override {
        main_.reset();
        SignInFixture::TearDown();
    }

    void SignIn() {
        ASSERT_TRUE(main_->FormCreate());
        main_->show();
        ASSERT_TRUE(WaitFor([&] { return main_->callPanel()->m_sipregok; }));
    }

    void Ring(int id) {
        fake_.SetCaller("13800138000<sip:13800138000@127.0.0.1>");
        fake_.Post(kSipIncoming, 0, id);
        ASSERT_TRUE(WaitFor([&] { return main_->callPanel()->m_sipcallin; }));
    }

    bool Journalled(const std::string& entry) const {
        auto journal = fake_.Journal();
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    bool Dialled() const {
        auto journal = fake_.Journal();
        return std::any_of(journal.begin(), journal.end(),
                           [](const std::string& entry) { return entry.starts_with("sip_call"); });
    }

    test::FakeSipEngine fake_;
    MessageBoxRecorder boxes_;
    std::unique_ptr<TMain> main_;
};

TEST_F(DesktopTest, NotificationNamesTheCallerAndItsAnswerActionAnswers) {
    PrivateSessionBus bus(dir_.path());
    ASSERT_FALSE(bus.address().isEmpty());
    NotificationServer server(bus.address());
    ASSERT_NO_FATAL_FAILURE(SignIn());
    QSqlQuery insert(main_->database()->Connection());
    ASSERT_TRUE(
        insert.exec("insert into Contact (姓名, 手机号码, 类型) values "
                    "('张三 <b>&</b>', '13800138000', '朋友')"));
    main_->hide();

    ASSERT_NO_FATAL_FAILURE(Ring(7));
    ASSERT_TRUE(WaitFor([&] { return server.shown.size() == 1; }));
    const Notification& shown = server.shown[0];
    EXPECT_EQ(shown.summary, LangText("sip", "SipHint03"));
    // The server reads the body as markup: the name is shown as written.
    EXPECT_EQ(shown.body, "张三 &lt;b&gt;&amp;&lt;/b&gt;\n13800138000");
    EXPECT_EQ(shown.actions, (QStringList{"default", LangText("sip", "SipHint03"), "answer", "接听",
                                          "decline", "拒接"}));

    // A click on the notification brings the window and leaves the call ringing.
    server.Choose(shown.id, "default");
    ASSERT_TRUE(WaitFor([&] { return main_->isVisible(); }));
    EXPECT_TRUE(main_->callPanel()->m_sipcallin);
    EXPECT_FALSE(Journalled("sip_answer(7)"));
    main_->hide();

    server.Choose(shown.id, "answer");
    ASSERT_TRUE(WaitFor([&] { return Journalled("sip_answer(7)"); }));
    EXPECT_TRUE(main_->isVisible());
    fake_.Post(kSipAnswered, 0, 7);
    ASSERT_TRUE(WaitFor([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed[0], shown.id);
    EXPECT_EQ(main_->missedCalls(), 0);
}

TEST_F(DesktopTest, DeclineActionRejectsAndAGivenUpCallIsMissedUntilTheWindowIsShown) {
    PrivateSessionBus bus(dir_.path());
    NotificationServer server(bus.address());
    // Found as the per-user bus of the runtime folder, where the session names no address.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.path().string()));
    ASSERT_NO_FATAL_FAILURE(SignIn());
    main_->hide();

    ASSERT_NO_FATAL_FAILURE(Ring(8));
    ASSERT_TRUE(WaitFor([&] { return server.shown.size() == 1; }));
    EXPECT_EQ(server.shown[0].body, "13800138000");  // not in the phone book
    server.Choose(server.shown[0].id, "decline");
    ASSERT_TRUE(WaitFor([&] { return Journalled("sip_reject(8)"); }));
    fake_.Post(kSipCallEnded, 0, 8);
    ASSERT_TRUE(WaitFor([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(main_->missedCalls(), 0);

    // The caller gives up twice while the window is out of sight, hidden in the tray or
    // minimised; the count goes when the window is back.
    struct Case {
        const char* name;
        std::function<void()> putAway, bringBack;
    } cases[] = {{"hidden", [&] { main_->hide(); }, [&] { main_->show(); }},
                 {"minimised", [&] { main_->showMinimized(); }, [&] { main_->showNormal(); }}};
    int id = 9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.putAway();
        for (int missed = 1; missed <= 2; ++missed, ++id) {
            ASSERT_NO_FATAL_FAILURE(Ring(id));
            fake_.Post(kSipCallEnded, 0, id);
            ASSERT_TRUE(WaitFor([&] { return !main_->callPanel()->m_sipcallin; }));
        }
        EXPECT_EQ(main_->missedCalls(), 2);
        EXPECT_EQ(main_->trayIcon()->toolTip(),
                  LangText("main", "caption") + "\n" + LangText("sip", "MissedCalls").arg(2));
        c.bringBack();
        EXPECT_EQ(main_->missedCalls(), 0);
        EXPECT_EQ(main_->trayIcon()->toolTip(), LangText("main", "caption"));
    }
    // Every notification was withdrawn.
    ASSERT_TRUE(WaitFor([&] { return server.closed.size() == server.shown.size(); }));
    qunsetenv("XDG_RUNTIME_DIR");
}

// An action of a notification that was withdrawn (its caller gave up) arrives late: it
// must not dial the number in the dial box, nor touch the next call.
TEST_F(DesktopTest, ALateActionOfAWithdrawnNotificationDoesNothing) {
    PrivateSessionBus bus(dir_.path());
    NotificationServer server(bus.address());
    ASSERT_NO_FATAL_FAILURE(SignIn());
    main_->callPanel()->FlatComboBoxCalledID->setEditText("13900000001");
    main_->hide();

    ASSERT_NO_FATAL_FAILURE(Ring(7));
    ASSERT_TRUE(WaitFor([&] { return server.shown.size() == 1; }));
    fake_.Post(kSipCallEnded, 0, 7);
    ASSERT_TRUE(WaitFor([&] { return server.closed.size() == 1; }));
    server.Choose(server.shown[0].id, "answer");
    server.Choose(server.shown[0].id, "decline");

    // The next call's notification: its click arrives after the late actions.
    ASSERT_NO_FATAL_FAILURE(Ring(8));
    ASSERT_TRUE(WaitFor([&] { return server.shown.size() == 2; }));
    server.Choose(server.shown[1].id, "default");
    ASSERT_TRUE(WaitFor([&] { return main_->isVisible(); }));
    EXPECT_FALSE(Dialled());
    for (const char* call : {"sip_answer(7)", "sip_answer(8)", "sip_reject(8)"})
        EXPECT_FALSE(Journalled(call)) << call;
    EXPECT_TRUE(main_->callPanel()->m_sipcallin);
}

// Without a session bus the balloon tip is the only sign, and nothing else changes.
TEST_F(DesktopTest, WithoutASessionBusACallStillRingsAndIsCountedWhenMissed) {
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.path().string()));  // no bus
    ASSERT_NO_FATAL_FAILURE(SignIn());
    main_->hide();
    ASSERT_NO_FATAL_FAILURE(Ring(11));
    fake_.Post(kSipCallEnded, 0, 11);
    ASSERT_TRUE(WaitFor([&] { return main_->missedCalls() == 1; }));
    qunsetenv("XDG_RUNTIME_DIR");
}

// The running client's end of the guard, as main() sets it up, in a runtime folder of the
// test's own; the second starts are the real program.
class LinkTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.path().string()));
        ASSERT_EQ(AcquireInstanceLock("Talvoro"), InstanceLock::kTaken);
        socket_ = QString::fromStdString(InstanceSocketPath("Talvoro").string());
        // A socket file a client that crashed left behind is replaced.
        test::WriteFileBytes(socket_.toStdString(), "stale");
        ASSERT_TRUE(channel_.Listen(socket_)) << channel_.errorString().toStdString();
        main_->AttachInstanceChannel(&channel_);
    }
    void TearDown() override {
        qunsetenv("XDG_RUNTIME_DIR");
        DesktopTest::TearDown();
    }

    struct Run {
        int status;
        QString error;
    };
    // Starts the program as the desktop does with `arguments` and waits for it to end,
    // serving the channel meanwhile.
    static Run SecondStart(const QStringList& arguments) {
        QProcess second;
        second.start(TALVORO_BIN_DIR "/talvoro", arguments);
        EXPECT_TRUE(second.waitForStarted());
        EXPECT_TRUE(WaitFor(
            [&] { return second.state() == QProcess::NotRunning || second.waitForFinished(10); }));
        return {second.exitCode(), QString::fromUtf8(second.readAllStandardError())};
    }

    QComboBox* DialBox() const { return main_->callPanel()->FlatComboBoxCalledID; }

    InstanceChannel channel_;
    QString socket_;
};

TEST_F(LinkTest, ALinkFillsTheDialBoxOfTheRunningClientAndEnterDials) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    struct stat socketStat {};
    ASSERT_EQ(::stat(socket_.toLocal8Bit().constData(), &socketStat), 0);
    EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
    EXPECT_EQ(socketStat.st_mode & 077, 0u) << std::oct << socketStat.st_mode;

    struct Case {
        const char* link;
        const char* number;
    } cases[] = {{"tel:+86-138 0013(8000)", "+8613800138000"},
                 {"callto:%38%38%38%38%30%30%30%32", "88880002"},
                 {"sip:88880001@127.0.0.1", "88880001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        main_->RzToolButtonCallClick(TMain::kAddress);
        main_->hide();
        const Run run = SecondStart({c.link});
        EXPECT_EQ(run.status, 0) << run.error.toStdString();
        EXPECT_TRUE(main_->isVisible());
        EXPECT_TRUE(main_->callPanel()->isVisible());
        EXPECT_EQ(DialBox()->currentText(), c.number);
        EXPECT_EQ(main_->focusWidget(), DialBox());
    }
    EXPECT_FALSE(Dialled());  // by the links themselves

    QTest::keyClick(main_->focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(Journalled("sip_call(80000001,88880001," + ClientState.sipServer + ")"));
    QSqlQuery log(main_->database()->Connection());
    ASSERT_TRUE(log.exec("select type, CALLER, CALLED from Call_Log"));
    ASSERT_TRUE(log.next());
    EXPECT_EQ(log.value(0).toString(), "CALLOUT");
    EXPECT_EQ(log.value(1).toString(), test::kDemoAccount);
    EXPECT_EQ(log.value(2).toString(), "88880001");
}

// A link that comes while a call rings leaves the keyboard in the number box: a Space typed
// next neither answers nor dials.
TEST_F(LinkTest, AKeyTypedAfterALinkNeitherAnswersNorDials) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_NO_FATAL_FAILURE(Ring(12));
    const Run run = SecondStart({"tel:88880001"});
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    QTest::keyClick(main_->focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(Journalled("sip_answer(12)"));
    EXPECT_FALSE(Dialled());
}

TEST_F(LinkTest, APlainSecondStartShowsTheWindowAndAWrongLinkIsRefused) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    DialBox()->setEditText("88880009");
    main_->hide();
    Run run = SecondStart({});
    EXPECT_EQ(run.status, 0) << run.error.toStdString();
    EXPECT_TRUE(main_->isVisible());

    for (const char* link : {"tel:abc", "sip:alice@example.com", "tel:8888%0A1"}) {
        SCOPED_TRACE(link);
        main_->hide();
        run = SecondStart({link});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.error.contains("not a number that can be dialled"))
            << run.error.toStdString();
        EXPECT_FALSE(main_->isVisible());
    }
    EXPECT_EQ(DialBox()->currentText(), "88880009");
    EXPECT_FALSE(Dialled());
}

TEST_F(LinkTest, ASecondStartDuringTheSignInBringsTheLoginWindowBack) {
    WriteSetting("AutoConnect", "0");
    bool restored = false;
    ModalWatcher watcher([&](QWidget* login) {
        login->showMinimized();
        EXPECT_EQ(SecondStart({}).status, 0);
        restored = login->isVisible() && !login->isMinimized();
        login->close();
    });
    EXPECT_FALSE(main_->FormCreate());
    EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TLogin_Form"});
    EXPECT_TRUE(restored);
}

// The whole way with the real engine: the local SIP line's TLS address is the SIP server
// the platform gives, the client trusts the line's authority, and 88880001 is its
// answering number.
class LocalLineLinkTest : public LinkTest {
  protected:
    void SetUp() override {
        QProcess start;
        start.start(kSipLine, {"start", "-d", LineDir(), "-w", test::kDemoPassword});
        ASSERT_TRUE(start.waitForFinished(30000));
        // The UDP address, then the TLS one.
        line_ = QString::fromUtf8(start.readAllStandardOutput()).section('\n', 1, 1).trimmed();
        ASSERT_TRUE(line_.startsWith("sips:")) << start.readAllStandardError().toStdString();
        qputenv("TALVORO_SIP_CA_FILE", (LineDir() + "/tls/ca.pem").toLocal8Bit());
        LinkTest::SetUp();
        qunsetenv("TALVORO_SIPSTACK");  // the real engine library
    }
    void TearDown() override {
        LinkTest::TearDown();
        qunsetenv("TALVORO_SIP_CA_FILE");
        QProcess::execute(kSipLine, {"stop", "-d", LineDir()});
    }
    QStringList PlatformArguments() const override { return {"--sip", line_}; }
    QString LineDir() const { return QString::fromStdString(lineDir_.path().string()); }

    static inline const QString kSipLine = TALVORO_SOURCE_DIR "/tools/sip/sip-line";
    test::TempDir lineDir_;
    QString line_;
};

TEST_F(LocalLineLinkTest, ALinkAndEnterCallTheLocalLine) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    main_->hide();
    const Run run = SecondStart({"tel:8888-0001"});
    ASSERT_EQ(run.status, 0) << run.error.toStdString();
    ASSERT_EQ(main_->focusWidget(), main_->callPanel()->FlatComboBoxCalledID);
    EXPECT_LT(main_->callPanel()->m_sipcallid, 0);  // nothing dialled by the link

    QTest::keyClick(main_->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return main_->callPanel()->m_sipconnected; }));
    // Encrypted, and the call page says so beside the talk time.
    EXPECT_TRUE(
        WaitFor([&] { return main_->callPanel()->RzImageSipLock->isVisibleTo(main_.get()); }));
    QSqlQuery log(main_->database()->Connection());
    ASSERT_TRUE(log.exec("select type, CALLED from Call_Log"));
    ASSERT_TRUE(log.next());
    EXPECT_EQ(log.value(0).toString(), "CALLOUT");
    EXPECT_EQ(log.value(1).toString(), "88880001");
    main_->callPanel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(WaitFor([&] { return !main_->callPanel()->m_sipconnected; }));
}

// A link that started the client waits for the sign-in and then fills the box.
TEST_F(DesktopTest, ANumberOfferedBeforeTheSignInFillsTheBoxOnceTheWindowIsUp) {
    main_->OfferNumber("88880001");
    ASSERT_NO_FATAL_FAILURE(SignIn());
    EXPECT_EQ(main_->callPanel()->FlatComboBoxCalledID->currentText(), "88880001");
    EXPECT_EQ(main_->focusWidget(), main_->callPanel()->FlatComboBoxCalledID);
    EXPECT_FALSE(Dialled());
}

TEST_F(DesktopTest, WindowManagerCloseAsksAsTheCloseButtonDoesAndNeverHidesWithoutATray) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen
    int terminations = 0;
    QObject::connect(main_.get(), &TMain::terminateRequested, [&] { ++terminations; });
    WriteSetting("AppExitRemember", "1");
    WriteSetting("AppExitNoHide", "0");  // a remembered hide has nothing to hide into

    struct Case {
        bool ok;
        int terminations;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ok);
        ModalWatcher watcher([&](QWidget* modal) {
            auto* dialog = qobject_cast<TExit_From*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->RzRadioButtonHide->isHidden());
            EXPECT_TRUE(dialog->RzRadioButtonExit->isChecked());
            if (c.ok)
                dialog->RzBmpButton25Click();
            else
                dialog->reject();
        });
        // What the platform does on the window manager's close request.
        main_->windowHandle()->close();
        EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TExit_From"});
        EXPECT_EQ(terminations, c.terminations);
        EXPECT_TRUE(main_->isVisible());
    }
    // Quitting closes the window without asking again.
    ModalWatcher none([](QWidget*) {});
    main_->windowHandle()->close();
    EXPECT_TRUE(none.seen().isEmpty());
    EXPECT_FALSE(main_->isVisible());
}

TEST_F(DesktopTest, OneOrTwoClicksOnTheTrayIconRestoreTheWindow) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}) {
        main_->hide();
        emit main_->trayIcon()->activated(reason);
        EXPECT_TRUE(main_->isVisible()) << reason;
    }
}

}  // namespace
}  // namespace talvoro
