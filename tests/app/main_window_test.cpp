/*
 * Drives TMain end to end against a fake SIP engine and recorded message boxes: sign-in from saved
 * settings or the login window, registration and its failures, account switches with their
 * per-account databases, menus, toolbar panels, contacts, history, exit and language. The fixture
 * writes credentials into the settings before FormCreate, which signs in silently when they work
 * and otherwise opens the login form modally; a ModalWatcher answers each modal window as it
 * opens. Engine calls begin only after show(), so tests that need a registration show the window
 * and poll m_sipregok. Each account keeps its own .mdb file, which tests delete first when they
 * need a fresh history.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

#include "account/recharge_panel.h"
#include "app/main_window.h"
#include "app/system_menu.h"
#include "contacts/call_history_panel.h"
#include "contacts/contacts_panel.h"
#include "contacts/phone_book.h"
#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "services/marketing.h"
#include "services/services_panel.h"
#include "shell/browser.h"
#include "shell/exit_form.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/set_form.h"
#include "shell/settings.h"
#include "support/fake_sip_engine.h"
#include "support/modal_watcher.h"
#include "support/signin_fixture.h"
#include "support/text_fit.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"
#include "upgrade/upgrade_windows.h"

namespace talvoro {
namespace {

using test::kDemoAccount;
using test::kDemoPassword;
using test::ModalWatcher;

class MainWindowTest : public test::SignInFixture {
  protected:
    // Every registration is answered with success unless a test resets fake_, and the automatic
    // upgrade check is turned off.
    void SetUp() override {
        SignInFixture::SetUp();
        fake_.React("sip_register", kSipRegistered);
        WriteSetting("autoupgrade", "0");  // no update server in these tests
    }

    // With AutoConnect and SavePassWord set, FormCreate signs in from the saved SIP user name and
    // password without the login window.
    void SaveCredentials(const std::string& account, const std::string& password) {
        WriteSetting("AutoConnect", "1");
        WriteSetting("SavePassWord", "1");
        WriteSetting("sipUserName", account);
        WriteSetting("sipPassWord", password);
    }

    // A main window whose volume sliders leave the machine's mixer alone.
    static std::unique_ptr<TMain> NewMain() {
        auto main = std::make_unique<TMain>();
        // The mixer callback always reports Done, so moving a volume slider never touches the
        // machine's audio device.
        main->callPanel()->SetMixer([](std::uint8_t, std::uint16_t) { return MixerResult::Done; });
        return main;
    }

    // A main window that signed in silently with the demo account and is shown; null when
    // the sign-in failed.
    std::unique_ptr<TMain> ShownSignedIn() {
        SaveCredentials(kDemoAccount, kDemoPassword);
        auto main = NewMain();
        // FormCreate returns false when no sign-in happened, and the window is then dropped.
        if (!main->FormCreate()) return nullptr;
        main->show();
        // The engine loads and registers, and the promotions arrive, once it is on screen.
        test::WaitFor([&] { return main->callPanel()->m_sipregok; });
        return main;
    }

    // Signs in through the login window the main window shows.
    static void SignInWith(QWidget* modal, const char* account, const char* password) {
        auto* login = qobject_cast<TLogin_Form*>(modal);
        // Fails the current test, naming the class, when the modal window is not the login form.
        ASSERT_NE(login, nullptr) << modal->metaObject()->className();
        login->username->setEditText(account);
        login->password->setText(password);
        // Calls the sign-in handler directly instead of clicking a button.
        login->RzButton1Click();
    }

    // Signs the demo account in automatically, with no history yet, and waits until the
    // engine has registered it.
    void SignInWithAFreshDatabase(TMain& main) {
        // Deleting the account's file first means the sign-in starts with no stored history.
        RemoveDatabase(kDemoAccount);
        SaveCredentials(kDemoAccount, kDemoPassword);
        ASSERT_TRUE(main.FormCreate());
        main.show();
        ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    }

    // The shown main window of the demo account, signed in afresh, whose phone book holds
    // `contacts` (an SQL list of rows of 姓名, 手机号码, 类型) or nothing.
    std::unique_ptr<TMain> MainWithContacts(const QString& contacts) {
        RemoveDatabase(kDemoAccount);
        SaveCredentials(kDemoAccount, kDemoPassword);
        auto main = NewMain();
        EXPECT_TRUE(main->FormCreate());
        if (!contacts.isEmpty()) {
            // Rows go straight into the Contact table through the account's own connection, before
            // the window is shown.
            QSqlQuery insert(main->database()->Connection());
            // A failed insert is recorded as a failure but does not stop the test.
            EXPECT_TRUE(
                insert.exec("insert into Contact (姓名, 手机号码, 类型) values " + contacts));
        }
        main->show();
        return main;
    }

    // The panel that the toolbar button `tag` shows, found by its name.
    template <typename Panel>
    static Panel* ShowPanel(TMain& main, int tag, const char* name) {
        main.RzToolButtonCallClick(tag);
        // Panels are built on first use, so the lookup must follow the click; the result is null
        // when no child has that name.
        return main.findChild<Panel*>(name);
    }

    static void RemoveDatabase(const char* account) {
        // Account databases sit in the same directory as the template file, named after the
        // account with an .mdb extension.
        std::filesystem::remove(AccountDatabase().TemplateFile().parent_path() /
                                (std::string(account) + ".mdb"));
    }

    // fake_ keeps a journal of engine calls as strings, can react to a call with an event and can
    // post events; boxes_ records every message box.
    test::FakeSipEngine fake_;
    MessageBoxRecorder boxes_;
};

TEST_F(MainWindowTest, EmptySettingsGiveTheDefaultsAndAskForASignIn) {
    auto owner = NewMain();
    TMain& main = *owner;
    // Rejecting the login form cancels the sign-in, so FormCreate returns false and every default
    // below stays untouched.
    ModalWatcher watcher([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(main.FormCreate());
    // Exactly one modal window appeared, and it was the login form.
    EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TLogin_Form"});
    EXPECT_EQ(ClientState.historyCount, 4);
    EXPECT_EQ(main.callPanel()->m_MicVolume, 50000);
    EXPECT_EQ(main.callPanel()->m_SndVolume, 60000);
    EXPECT_EQ(ClientState.language, "简体中文");
    EXPECT_EQ(main.termTime, "40");
    EXPECT_EQ(ClientState.agentCode, "xgl6134");
    EXPECT_EQ(ClientState.userBrand, "Talvoro");
    EXPECT_EQ(main.width(), 250);
    EXPECT_FALSE(ClientState.signedIn);
}

TEST_F(MainWindowTest, AutomaticSignInShowsTheSignedInWindowWithoutTheLoginWindow) {
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ModalWatcher watcher([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    ASSERT_TRUE(main.FormCreate());
    // No modal window appears when the saved credentials work.
    EXPECT_TRUE(watcher.seen().isEmpty());
    EXPECT_TRUE(ClientState.signedIn);
    // Nothing of the engine before the window is on screen: it loads after it.
    EXPECT_TRUE(fake_.Journal().empty());
    main.show();
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    auto journal = fake_.Journal();
    // The registration carries the saved password and the configured server.
    EXPECT_NE(std::find(journal.begin(), journal.end(),
                        "sip_register(80000001,123456," + ClientState.sipServer + ",3600)"),
              journal.end());
    EXPECT_EQ(main.findChild<QLabel*>("RzLabelUser")->text(), kDemoAccount);
    EXPECT_TRUE(main.findChild<QLabel*>("RzLabelUserType")->text().startsWith("("));
    EXPECT_EQ(main.findChild<QLabel*>("RzLabel3")->text(), LangText("main", "lab3"));
    // The database file takes the account's name.
    EXPECT_EQ(main.database()->File().filename(), "80000001.mdb");
}

TEST_F(MainWindowTest, WrongSavedCredentialsShowTheLoginWindow) {
    SaveCredentials(kDemoAccount, "wrong");
    auto owner = NewMain();
    TMain& main = *owner;
    // The saved wrong password fails, so the login form opens and signs in with the right one.
    ModalWatcher watcher([](QWidget* modal) { SignInWith(modal, kDemoAccount, kDemoPassword); });
    EXPECT_TRUE(main.FormCreate());
    EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TLogin_Form"});
    EXPECT_EQ(ClientState.account, kDemoAccount);
}

TEST_F(MainWindowTest, RegistrationFailureShowsOfflineAndTheTimerRegistersAgain) {
    fake_.Reset();
    // Every registration fails at first.
    fake_.React("sip_register", kSipRegFailed);
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    main.show();
    const auto* hint = main.findChild<QLabel*>("RzLabelSipHint");
    // The failure arrives as an engine event, so the status line is polled.
    ASSERT_TRUE(test::WaitFor([&] { return hint->text() == LangText("sip", "SipHint02"); }));
    EXPECT_FALSE(main.callPanel()->m_sipregok);
    EXPECT_EQ(main.findChild<QLabel*>("RzLabel3")->text(), LangText("main", "lab2"));
    fake_.Reset();
    fake_.React("sip_register", kSipRegistered);
    // Calls the retry timer's handler directly instead of waiting for it to fire.
    main.TimerSipRegisterTimer();
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    main.TimerSipRegisterTimer();  // registered: nothing more is sent
    auto journal = fake_.Journal();
    // Counts register calls since the second Reset: exactly one, from the first timer call.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& c) { return c.starts_with("sip_register"); }),
              1);
}

// A TLS server whose certificate did not verify is named as such, not as a bare failure.
TEST_F(MainWindowTest, AnUntrustedSipServerIsNamedInTheStatusLine) {
    fake_.Reset();
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    main.show();
    // The engine starts with the first registration, once the window is on screen.
    ASSERT_TRUE(test::WaitFor([&] {
        const auto journal = fake_.Journal();
        return std::any_of(journal.begin(), journal.end(),
                           [](const std::string& c) { return c.starts_with("sip_register"); });
    }));
    const auto* hint = main.findChild<QLabel*>("RzLabelSipHint");
    struct Case {
        qintptr status;
        const char* key;
    } cases[] = {{503, "SipHint02"}, {kSipUntrustedServer, "SipCertInvalid"}};
    // A plain failure status and the untrusted-server status each set their own status-line text,
    // while the main status label shows lab2 in both cases.
    for (const Case& c : cases) {
        fake_.Post(kSipRegFailed, c.status);
        EXPECT_TRUE(test::WaitFor([&] { return hint->text() == LangText("sip", c.key); }))
            << c.key << ": " << hint->text().toStdString();
        EXPECT_EQ(main.findChild<QLabel*>("RzLabel3")->text(), LangText("main", "lab2"));
    }
}

TEST_F(MainWindowTest, SwitchingAccountAndBackKeepsEachAccountsOwnDatabase) {
    RemoveDatabase(kDemoAccount);
    RemoveDatabase(test::kOtherAccount);
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    main.show();
    {
        QSqlQuery insert(main.database()->Connection());
        // The doubled quote is SQL escaping; the row is read back later with a single apostrophe,
        // showing it survived both switches.
        ASSERT_TRUE(
            insert.exec("insert into Contact (姓名, 手机号码, 类型) values "
                        "('O''Brien', '13800000001', '我的朋友')"));
    }
    {
        ModalWatcher watcher([](QWidget* m) { SignInWith(m, test::kOtherAccount, "654321"); });
        // The switch goes through the login form, which signs the other account in.
        main.MenuItem2Click();
    }
    // The other account gets its own database file, and the window stays shown.
    EXPECT_EQ(main.database()->File().filename(), "80000003.mdb");
    EXPECT_TRUE(main.isVisible());
    {
        ModalWatcher watcher([](QWidget* m) { SignInWith(m, kDemoAccount, kDemoPassword); });
        main.MenuItem2Click();
    }
    // Switching back reopens the demo account's file with its row still there.
    EXPECT_EQ(main.database()->File().filename(), "80000001.mdb");
    QSqlQuery select(main.database()->Connection());
    ASSERT_TRUE(select.exec("select 姓名 from Contact"));
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.value(0).toString(), "O'Brien");
}

// What was typed or fetched for one account is gone once another signs in: no open service
// group, no group password, no bank card that one OK would charge for the new account.
TEST_F(MainWindowTest, AnAccountSwitchLeavesNothingOfTheLastAccountOnScreen) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    auto* recharge = ShowPanel<RechargePanel>(main, TMain::kRecharge, "FlatPanelRecharge");
    ASSERT_NE(recharge, nullptr);
    // The recharge panel's card fields, each paired with text that the switch must clear.
    const std::pair<QLineEdit*, const char*> card[] = {
        {recharge->FlatEdit7, "100"},          {recharge->FlatEdit11, "6222020000000001"},
        {recharge->FlatEdit17, "Wang"},        {recharge->FlatEdit12, "110101199001010011"},
        {recharge->FlatEdit13, "13900000003"}, {recharge->FlatEdit14, "08/30"},
        {recharge->FlatEdit15, "123"},         {recharge->FlatEdit1, "1000001"}};
    for (const auto& [field, text] : card)
        field->setText(text);
    auto* services = ShowPanel<ServicesPanel>(main, TMain::kOrder, "FlatPanelService");
    ASSERT_NE(services, nullptr);
    // The group-number service group is opened before its boxes are typed into.
    services->RzGroupServiceCanOpen(services->group(ServicesPanel::kGroupNumber));
    services->RzEditGroup_Number->setText("6001");
    services->RzEditGroup_Pwd->setText("secret");
    services->RzCheckList2->addItem("13900000001");
    services->RzEditTransPhone->setText("13900000002");
    {
        ModalWatcher watcher([](QWidget* m) { SignInWith(m, test::kOtherAccount, "654321"); });
        main.MenuItem2Click();
    }
    ASSERT_EQ(ClientState.account, test::kOtherAccount);
    // Checks every group position from 0 through kRingtones.
    for (int position = 0; position <= ServicesPanel::kRingtones; ++position)
        EXPECT_FALSE(services->group(static_cast<ServicesPanel::Position>(position))->IsOpen())
            << position;
    for (QLineEdit* box :
         {services->RzEditGroup_Number, services->RzEditGroup_Pwd, services->RzEditTransPhone})
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
    EXPECT_EQ(services->RzCheckList2->count(), 0);
    for (const auto& [field, text] : card)
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    // With every card field empty, OK answers with the msg1 box instead of acting on the old
    // account's input.
    recharge->RzBmpButton43->click();
    EXPECT_EQ(boxes_.LastText(), LangText("chongzhi", "msg1"));
}

// A phone-book window left open while the tray switches the account closes with the switch;
// it can no longer save the old account's contact into the new account's file.
TEST_F(MainWindowTest, AnAccountSwitchClosesThePhoneBookOfTheLastAccount) {
    RemoveDatabase(test::kOtherAccount);
    auto owner = MainWithContacts({});
    TMain& main = *owner;
    int bookShown = 0;
    // The first time the phone book opens, a name is typed and the tray's MenuItem5 is triggered;
    // singleShot(0) defers the switch until the book's own modal loop is running.
    ModalWatcher watcher([&](QWidget* modal) {
        if (auto* book = qobject_cast<TPhone_book*>(modal)) {
            if (++bookShown == 1) {
                book->RzEdit2->setText("Ann");
                QTimer::singleShot(0, &main,
                                   [&main] { main.findChild<QAction*>("MenuItem5")->trigger(); });
            } else {
                // A second phone book would be saved straight away, which the later check on
                // bookShown rules out.
                book->RzBmpButton25->click();
            }
            return;
        }
        // The login form opened by the switch signs the other account in.
        if (qobject_cast<TLogin_Form*>(modal)) SignInWith(modal, test::kOtherAccount, "654321");
    });
    // Opens the phone book modally with this number, which starts the sequence above.
    main.contactsPanel()->AddContactWithNumber("13900000009");
    ASSERT_EQ(ClientState.account, test::kOtherAccount);
    EXPECT_EQ(bookShown, 1);
    QSqlQuery select(main.database()->Connection());
    // The new account's database has no row with the number, so the old phone book closed without
    // saving into it.
    ASSERT_TRUE(select.exec("select count(*) from Contact where 手机号码 = '13900000009'"));
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.value(0).toInt(), 0);
}

// A listening socket on loopback that only tells whether anybody has connected.
class ListeningSocket {
  public:
    // Binds to port 0 on loopback so the system picks a free port, then reads it back with
    // getsockname; if any step fails port_ stays 0, which the test checks.
    ListeningSocket() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The same address struct is reused for getsockname, which rewrites it and size with the
        // bound address.
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (bind(fd_, any, size) == 0 && listen(fd_, 4) == 0 && getsockname(fd_, any, &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ListeningSocket() { close(fd_); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    int port() const { return port_; }
    bool Connected() const {
        // On a listening socket POLLIN means a connection is waiting to be accepted; the timeout
        // of 0 makes the check return at once without blocking.
        pollfd waiting{fd_, POLLIN, 0};
        return poll(&waiting, 1, 0) > 0;
    }

  private:
    int fd_;
    int port_ = 0;
};

// Clicks `item` in the menu that holds it, as a user would: the menu pops up and the item's
// row is clicked. False when the item is not offered.
bool ClickMenuItem(QWidget& main, const char* item) {
    auto* action = main.findChild<QAction*>(item);
    // Only an action whose parent is a QMenu counts as offered; a missing or hidden action gives
    // false.
    auto* menu = action ? qobject_cast<QMenu*>(action->parent()) : nullptr;
    if (!menu || !action->isVisible()) return false;
    // The menu is popped up first so that actionGeometry gives the place of the item's row to
    // click.
    menu->popup(main.geometry().center());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    return true;
}

// Every item of the system menu and of the tray menu, clicked in its menu, and what it opens.
// An upgrade of the program belongs to no account: its download goes on through a switch,
// without the question whether to abort it.
TEST_F(MainWindowTest, AnAccountSwitchLeavesAnUpgradeDownloading) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    // QPointer becomes null if the form is deleted, so the later check tells a deleted form from
    // one still shown.
    QPointer<TUpgradeProgressForm> progress = new TUpgradeProgressForm(wlEnglish, "Talvoro", false);
    bool aborted = false;
    // Records whether anything asked the download to abort.
    progress->OnAbortRequested = [&aborted] { aborted = true; };
    progress->show();
    {
        ModalWatcher watcher([](QWidget* m) {
            // A question box is answered Yes; any other modal window is taken to be the login
            // form.
            if (auto* box = qobject_cast<QMessageBox*>(m))
                return box->button(QMessageBox::Yes)->click();
            SignInWith(m, test::kOtherAccount, "654321");
        });
        main.MenuItem2Click();
    }
    ASSERT_EQ(ClientState.account, test::kOtherAccount);
    // The switch never asked the download to abort.
    EXPECT_FALSE(aborted);
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    // Closes the form before the test ends.
    progress->CloseQuietly();
}

TEST_F(MainWindowTest, EveryMenuItemOpensWhatItNames) {
    ListeningSocket updateServer;
    ASSERT_NE(updateServer.port(), 0);
    // The update URL points at the local socket only while the main window is built and signed in,
    // so it must be read then and kept for the N5 item clicked later.
    qputenv("TALVORO_UPDATE_URL", "http://127.0.0.1:" + QByteArray::number(updateServer.port()));
    auto owner = ShownSignedIn();
    qunsetenv("TALVORO_UPDATE_URL");
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    BrowserRecorder browser;
    // Counts termination requests, which the N8 case relies on.
    QSignalSpy ended(&main, &TMain::terminateRequested);
    // Emits the tray icon's context activation before any item is clicked.
    main.findChild<QSystemTrayIcon*>()->activated(QSystemTrayIcon::Context);
    const auto shownPanel = [&main](const char* name) {
        return [&main, name] { return main.findChild<QWidget*>(name)->isVisible(); };
    };
    const struct {
        const char* item;
        const char* modal;  // the class of the window it opens modally, or empty
        std::function<bool()> opened;
    } cases[] = {
        {"MenuItem1", "",
         [&] {
             return browser.opened().size() == 1 &&
                    browser.opened()[0] == QUrl(QString::fromStdString(OperatorWebSite()));
         }},
        {"N16", "talvoro::TF_Acc", [] { return true; }},
        {"MenuItem3", "talvoro::TSet_From", [] { return true; }},
        {"MenuItem4", "talvoro::TF_modifyPW", [] { return true; }},
        {"N5", "", [&] { return test::WaitFor([&] { return updateServer.Connected(); }, 5000); }},
        {"N7", "", shownPanel("FlatPanel6")},
        {"N17", "talvoro::TLogin_Form", [&] { return main.isVisible(); }},
        {"MenuItem5", "talvoro::TLogin_Form", [&] { return main.isVisible(); }},
        {"N8", "", [&] { return ended.count() == 1 && main.isMinimized(); }},
        {"MenuItem9", "", [&] { return main.isVisible() && !main.isMinimized(); }},
        {"N10", "talvoro::TExit_From", [&] { return main.isVisible(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // A fresh watcher for each item: the login form signs the demo account in again, and any
        // other dialog is rejected, so every modal window ends.
        ModalWatcher watcher([](QWidget* modal) {
            if (qobject_cast<TLogin_Form*>(modal))
                SignInWith(modal, kDemoAccount, kDemoPassword);
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
        });
        ASSERT_TRUE(ClickMenuItem(main, c.item));
        // Exactly the named modal window appeared, or none when the case names none.
        EXPECT_EQ(watcher.seen(), *c.modal ? QStringList{c.modal} : QStringList{});
        EXPECT_TRUE(c.opened());
    }
    // Items that are never offered.
    for (const char* hidden : {"N6", "MenuItem6", "MenuItem7", "MenuItem8"})
        EXPECT_FALSE(ClickMenuItem(main, hidden)) << hidden;
}

TEST_F(MainWindowTest, CallsGoIntoTheAccountsHistory) {
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_NO_FATAL_FAILURE(SignInWithAFreshDatabase(main));
    // The next dial gets call id 4.
    fake_.SetCallResult(4);
    main.callPanel()->FlatComboBoxCalledID->setEditText("88880001");
    main.callPanel()->RzBmpButtonSipCallClick();
    fake_.SetCaller("\"13800138000\" <sip:13800138000@127.0.0.1>");
    // An incoming call follows the outgoing one.
    fake_.Post(kSipIncoming, 0, 9);
    QSqlQuery rows(main.database()->Connection());
    // Rows are written as engine events are handled, so the count is polled until both are there.
    ASSERT_TRUE(test::WaitFor([&] {
        return rows.exec("select count(*) from Call_Log") && rows.next() && rows.value(0) == 2;
    }));
    ASSERT_TRUE(rows.exec("select type, caller, called from Call_Log order by id"));
    ASSERT_TRUE(rows.next());
    // The outgoing row has the demo account as caller and the dialled number as called.
    EXPECT_EQ(
        rows.value(0).toString() + " " + rows.value(1).toString() + " " + rows.value(2).toString(),
        "CALLOUT 80000001 88880001");
    ASSERT_TRUE(rows.next());
    // The incoming row has the demo account as called; its caller column is not checked.
    EXPECT_EQ(rows.value(0).toString() + " " + rows.value(2).toString(), "CALLIN 80000001");
}

// The contacts panel shows the signed-in account's phone book, and its menu's call dials.
TEST_F(MainWindowTest, ContactsPanelShowsTheAccountsContactsAndItsCallDials) {
    auto owner = MainWithContacts("('张三', '88880001', '家人')");
    TMain& main = *owner;
    ContactsPanel* contacts = main.contactsPanel();
    // Each group title carries its member count in brackets: the inserted contact is in group 1,
    // and group 0 has none.
    EXPECT_EQ(contacts->Group(1)->text(0), "家人 [1]");
    EXPECT_EQ(contacts->Group(0)->text(0), "我的朋友 [0]");
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));

    main.RzToolButtonCallClick(TMain::kAddress);
    // The popup must succeed for the contact before its call action N1 is triggered.
    ASSERT_TRUE(contacts->RzGroup18ItemPopupMenu(contacts->Group(1)->child(0)));
    contacts->N1->trigger();
    EXPECT_TRUE(main.callPanel()->isVisible());
    EXPECT_EQ(main.callPanel()->FlatComboBoxCalledID->currentText(), "88880001");
    auto journal = fake_.Journal();
    EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                           [](const std::string& c) {
                               return c.starts_with("sip_call(80000001,88880001,");
                           }),
              journal.end());
}

// A contact click fills the box of the find button pressed last, on that button's page,
// and keeps doing so; before any find button it changes nothing on the call pages.
TEST_F(MainWindowTest, FindButtonsPickAContactsNumberForTheirBox) {
    auto owner =
        MainWithContacts("('张三', '13900000001', '家人'), ('李四', '13900000002', '家人')");
    TMain& main = *owner;
    CallPanel* call = main.callPanel();
    ContactsPanel* contacts = main.contactsPanel();
    QTreeWidgetItem* first = contacts->Group(1)->child(0);
    QTreeWidgetItem* second = contacts->Group(1)->child(1);

    main.RzToolButtonCallClick(TMain::kAddress);
    // Before any find button, a contact click keeps the contacts panel shown and leaves the dial
    // box empty.
    contacts->RzGroup18Items0Click(first);
    EXPECT_TRUE(contacts->isVisible());
    EXPECT_EQ(call->FlatComboBoxCalledID->currentText(), "");

    struct Case {
        QToolButton* find;
        std::function<QString()> box;
        int page;
    } cases[] = {
        {call->RzBmpButtonAddressFind, [&] { return call->FlatComboBoxCalledID->currentText(); },
         CallPanel::kCallPage},
        {call->RzBmpButtonAddressFind2, [&] { return call->FlatEdit3->text(); },
         CallPanel::kConferencePage},
        {call->RzBmpButtonAddressFind3, [&] { return call->FlatEditCallees->text(); },
         CallPanel::kSmsPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.find->objectName().toStdString());
        main.RzToolButtonCallClick(TMain::kCall);
        call->RzPageControlCall->setCurrentIndex(c.page);
        c.find->click();
        // The main window remembers the find button last pressed by its object name.
        EXPECT_EQ(main.selectPhone, c.find->objectName());
        EXPECT_TRUE(contacts->isVisible());
        // The contact click goes back to the call panel on the same page and fills that button's
        // box.
        contacts->RzGroup18Items0Click(first);
        EXPECT_TRUE(call->isVisible());
        EXPECT_EQ(call->RzPageControlCall->currentIndex(), c.page);
        EXPECT_EQ(c.box(), "13900000001");
        // Without another find button the next contact goes into the same box.
        main.RzToolButtonCallClick(TMain::kAddress);
        contacts->RzGroup18Items0Click(second);
        EXPECT_EQ(c.box(), "13900000002");
    }
}

// The save button beside the dial box and a history row's save open the phone book with
// the number, and the groups are rebuilt afterwards.
TEST_F(MainWindowTest, NumbersFromTheDialBoxAndTheHistoryOpenThePhoneBook) {
    auto owner = MainWithContacts("");
    TMain& main = *owner;
    QStringList offered;
    ModalWatcher watcher([&offered](QWidget* modal) {
        auto* book = qobject_cast<TPhone_book*>(modal);
        ASSERT_NE(book, nullptr);
        offered << book->RzEdit4->text();
        book->RzEdit2->setText("新朋友" + QString::number(offered.size()));
        book->RzBitBtn1Click();
    });
    main.callPanel()->RzBmpButtonSaveAddress->click();  // empty dial box: nothing opens
    main.callPanel()->FlatComboBoxCalledID->setEditText("88880001");
    main.callPanel()->RzBmpButtonSaveAddress->click();
    // The history panel's save request opens the same phone book as the save button does.
    emit main.historyPanel()->saveAsContactRequested("88880002");
    EXPECT_EQ(offered, QStringList({"88880001", "88880002"}));
    // Both new contacts land in group 0, whose title now counts 2.
    EXPECT_EQ(main.contactsPanel()->Group(0)->text(0), "我的朋友 [2]");
}

TEST_F(MainWindowTest, RememberedExitEndsAtOnceButARememberedHideStillAsks) {
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    // The engine loads once the window is on screen and then registers.
    main.show();
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    int terminations = 0;
    QObject::connect(&main, &TMain::terminateRequested, [&] { ++terminations; });

    // Exit is remembered but hiding is allowed, so AppExit still asks with the exit dialog.
    WriteSetting("AppExitRemember", "1");
    WriteSetting("AppExitNoHide", "0");
    {
        ModalWatcher watcher([](QWidget* modal) {
            auto* dialog = qobject_cast<TExit_From*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Offscreen there is no tray to hide into: the dialog offers exit only.
            EXPECT_TRUE(dialog->RzRadioButtonHide->isHidden());
            EXPECT_TRUE(dialog->RzRadioButtonExit->isChecked());
            dialog->reject();
        });
        main.AppExit();
        EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TExit_From"});
    }
    // Rejecting the dialog ends nothing.
    EXPECT_EQ(terminations, 0);

    // With hiding also turned off, AppExit ends at once without a dialog.
    WriteSetting("AppExitNoHide", "1");
    // The changed microphone volume is written on exit; the speaker volume keeps its default of
    // 60000.
    main.callPanel()->m_MicVolume = 1234;
    {
        ModalWatcher watcher([](QWidget*) {});
        main.AppExit();
        EXPECT_TRUE(watcher.seen().isEmpty());
    }
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(ReadSetting("MicVolume"), "1234");
    EXPECT_EQ(ReadSetting("SndVolume"), "60000");
    auto journal = fake_.Journal();
    ASSERT_FALSE(journal.empty());
    // Quitting the engine is the last engine call.
    EXPECT_EQ(journal.back(), "sip_quit()");
}

TEST_F(MainWindowTest, ToolbarShowsOnePanelAtATime) {
    auto owner = NewMain();
    TMain& main = *owner;
    struct Case {
        int tag;
        const char* panel;
    } cases[] = {{TMain::kCall, "PanelCall"},
                 {TMain::kSms, "PanelCall"},
                 {TMain::kAddress, "FlatPanelAddress"},
                 {TMain::kToll, "FlatPanelToll"},
                 {TMain::kRecharge, "FlatPanelRecharge"},
                 {TMain::kService, "FlatPanel5"},
                 {TMain::kOrder, "FlatPanelService"},
                 {TMain::kHelp, "FlatPanel6"}};
    const QStringList panels = {"PanelCall",         "FlatPanelAddress", "FlatPanelToll",
                                "FlatPanelRecharge", "FlatPanel5",       "FlatPanelService",
                                "FlatPanel6"};
    main.show();
    for (const QString& name : panels.mid(1))  // built when first shown
        EXPECT_EQ(main.findChild<QWidget*>(name), nullptr) << name.toStdString();
    for (const auto& c : cases) {
        main.RzToolButtonCallClick(c.tag);
        for (const QString& name : panels) {
            const QWidget* panel = main.findChild<QWidget*>(name);
            // Only the case's panel is visible; panels not yet built count as hidden.
            EXPECT_EQ(panel && panel->isVisible(), name == c.panel)
                << c.tag << " " << name.toStdString();
        }
        // Every panel sits at the same place in the window.
        EXPECT_EQ(main.findChild<QWidget*>(c.panel)->pos(), QPoint(43, 98));
    }
    auto* pages = main.findChild<QTabWidget*>("RzPageControlCall");
    // The SMS tag reuses PanelCall on its SMS page with the call page hidden; the call tag
    // restores the call page, with the conference page shown and the callback page hidden.
    main.RzToolButtonCallClick(TMain::kSms);
    EXPECT_EQ(pages->currentIndex(), CallPanel::kSmsPage);
    EXPECT_FALSE(pages->isTabVisible(CallPanel::kCallPage));
    main.RzToolButtonCallClick(TMain::kCall);
    EXPECT_EQ(pages->currentIndex(), CallPanel::kCallPage);
    EXPECT_TRUE(pages->isTabVisible(CallPanel::kConferencePage));
    EXPECT_FALSE(pages->isTabVisible(CallPanel::kCallbackPage));
}

TEST_F(MainWindowTest, WindowShapeRoundsTheBottomLeftCornerWider) {
    auto owner = NewMain();
    TMain& main = *owner;
    main.show();
    QRegion shape = main.mask();
    const int w = main.width(), h = main.height();
    // The centre is inside the shape, and the top-left pixel is cut away by the rounded corner.
    EXPECT_TRUE(shape.contains(QPoint(w / 2, h / 2)));
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    EXPECT_TRUE(shape.contains(QPoint(w - 4, h - 4)));  // 20-pixel corner
    EXPECT_FALSE(shape.contains(QPoint(8, h - 8)));     // 60-pixel corner
    // The mask is rebuilt on resize, so a point near the new right edge is inside.
    main.resize(600, 520);
    EXPECT_TRUE(main.mask().contains(QPoint(590, 260)));
}

TEST_F(MainWindowTest, RelabelsInTheCurrentLanguage) {
    auto owner = NewMain();
    TMain& main = *owner;
    ClientState.language = "English";
    OpenLanguageFile("English");
    main.refreshLanguage();
    // Panels built after the change come up in the new language.
    main.RzToolButtonCallClick(TMain::kHelp);
    main.RzToolButtonCallClick(TMain::kOrder);
    // Toolbar tips, titles, tab texts and the help text all come from the English file.
    EXPECT_EQ(main.findChild<QToolButton*>("RzToolButtonCall")->toolTip(), "Call");
    EXPECT_EQ(main.findChild<QLabel*>("RzLabel7")->text(), "Talvoro Internet Phone [V2.0.0]");
    EXPECT_EQ(main.findChild<QTabWidget*>("RzPageControlCall")->tabText(0), "Dial");
    EXPECT_TRUE(main.findChild<QPlainTextEdit*>("RzMemo3")->toPlainText().startsWith("Help"));
    // The international group is hidden in English and shown again in simplified Chinese.
    EXPECT_TRUE(main.findChild<QWidget*>("RzGroup05开通国际")->isHidden());
    EXPECT_EQ(main.findChild<QWidget*>("RzGroup01亲情号码")->windowTitle(), "Family numbers");
    ClientState.language = "简体中文";
    OpenLanguageFile("简体中文");
    main.refreshLanguage();
    EXPECT_FALSE(main.findChild<QWidget*>("RzGroup05开通国际")->isHidden());
}

TEST_F(MainWindowTest, SignInStartsThePromotionsTickerOneCharacterASecond) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    auto* ticker = main.findChild<QLabel*>("RzLabelYH");
    const QString start = ticker->text();
    EXPECT_TRUE(start.startsWith("充100送100！")) << start.toStdString();
    EXPECT_TRUE(start.endsWith("  "));
    // The ticker moves once a second; up to five seconds are allowed for the first step.
    ASSERT_TRUE(test::WaitFor([&] { return ticker->text() != start; }, 5000));
    // One step moves the text by one character, so the front of the start text loses its first
    // character.
    EXPECT_EQ(ticker->text(), TickerStep(start));
    EXPECT_TRUE(ticker->text().startsWith("100送100！"));
    // Whatever the rotation brings to the front is shown as written, never as markup.
    for (const char* name : {"RzLabelYH", "RzLabelUser", "RzLabelUserType"})
        EXPECT_EQ(main.findChild<QLabel*>(name)->textFormat(), Qt::PlainText) << name;
}

TEST_F(MainWindowTest, OrderButtonRefreshesTheApplyButtons) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    main.RzToolButtonCallClick(TMain::kOrder);
    auto* callerId = main.findChild<QPushButton*>("RzBmpButton开通来电显示");
    ASSERT_NE(callerId, nullptr);
    EXPECT_FALSE(callerId->isHidden());
    // The service is applied straight through the platform command; the next press of the order
    // tag reloads it and hides its apply button.
    ASSERT_TRUE(IsSuccess(CmdApplyBusiness(kDemoAccount, kDemoPassword, "1", "1", "", "")));
    main.RzToolButtonCallClick(TMain::kOrder);
    EXPECT_TRUE(callerId->isHidden());
}

TEST_F(MainWindowTest, HotlineItemDialsTheHotline) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    main.findChild<QAction*>("MenuItemCallHotline")->trigger();
    // The hotline item fills the dial box with the hotline number and dials it from the demo
    // account.
    EXPECT_EQ(main.callPanel()->FlatComboBoxCalledID->currentText(), "400-800-2012");
    const auto journal = fake_.Journal();
    EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                           [](const std::string& call) {
                               return call.starts_with("sip_call(80000001,400-800-2012,");
                           }),
              journal.end());
}

TEST_F(MainWindowTest, BannerButtonsExitAndMinimise) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    int terminations = 0;
    QObject::connect(&main, &TMain::terminateRequested, [&] { ++terminations; });
    WriteSetting("AppExitRemember", "1");
    WriteSetting("AppExitNoHide", "1");
    // With exit remembered and hiding turned off, the banner's close button ends at once.
    main.findChild<QToolButton*>("RzBmpButton10")->click();
    EXPECT_EQ(terminations, 1);
    // Offscreen there is no tray: the window minimises, so the taskbar can bring it back.
    main.findChild<QToolButton*>("RzBmpButton8")->click();
    EXPECT_TRUE(main.isMinimized());
    EXPECT_TRUE(main.isVisible());
}

TEST_F(MainWindowTest, ShowingAgainKeepsThePanelAndTheTypedNumber) {
    // Two remembered numbers fill the dial box's list.
    WriteSetting("mobileList0", "88880009");
    WriteSetting("mobileList1", "88880008");
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    QComboBox* number = main.callPanel()->FlatComboBoxCalledID;
    EXPECT_EQ(number->count(), 2);
    EXPECT_EQ(number->currentText(), "");  // not the oldest remembered number

    number->setEditText("1380");
    main.hide();  // to the tray and back
    main.show();
    EXPECT_EQ(number->currentText(), "1380");
    EXPECT_TRUE(main.callPanel()->isVisible());

    main.RzToolButtonCallClick(TMain::kHelp);
    // Minimising and restoring keeps the help panel that was shown.
    main.showMinimized();
    main.showNormal();
    EXPECT_TRUE(main.findChild<QWidget*>("FlatPanel6")->isVisible());
    EXPECT_FALSE(main.callPanel()->isVisible());
    EXPECT_EQ(number->currentText(), "1380");
}

TEST_F(MainWindowTest, OpensCentredOnTheDesktop) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows two pixels of rounding between the window's centre and the screen's.
    EXPECT_LE((main.geometry().center() - middle).manhattanLength(), 2);
}

TEST_F(MainWindowTest, StatusLabelTurnsRedUnderTheMouse) {
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    auto* status = main.findChild<QLabel*>("RzLabel3");
    auto colour = [&] { return status->palette().color(QPalette::WindowText); };
    // Green at rest, red while the mouse is over the label, and green again after it leaves.
    EXPECT_EQ(colour(), QColor(0, 128, 0));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(status, &enter);
    EXPECT_EQ(colour(), QColor(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(status, &leave);
    EXPECT_EQ(colour(), QColor(0, 128, 0));
}

TEST_F(MainWindowTest, MissingEngineIsReportedOnceAndTheRestWorks) {
    // The library loads once the window is on screen: the path stays wrong until the end.
    struct MissingLibrary {
        // Keeps the engine path that was set before and restores it when the guard goes out of
        // scope at the end of the test.
        QByteArray fake = qgetenv("TALVORO_SIPSTACK");
        explicit MissingLibrary(const std::filesystem::path& path) {
            qputenv("TALVORO_SIPSTACK", path.c_str());
        }
        ~MissingLibrary() { qputenv("TALVORO_SIPSTACK", fake); }
    } missingLibrary(dir_.path() / "no-such-engine.so");
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    const QString missing = LangText("sip", "SipEngineMissing");
    ASSERT_TRUE(test::WaitFor([&] { return !boxes_.shown().empty(); }));
    // Waits a little longer so that a second report would have time to appear.
    QTest::qWait(200);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_TRUE(boxes_.shown()[0].text.startsWith(missing + "\n"));
    EXPECT_TRUE(boxes_.shown()[0].text.contains("no-such-engine.so"));
    EXPECT_EQ(main.callPanel()->RzLabelSipHint->text(), missing);

    // A retry tick and a call attempt add only the msg42 box; the status line keeps the
    // missing-engine text.
    main.TimerSipRegisterTimer();
    main.callPanel()->FlatComboBoxCalledID->setEditText("88880001");
    main.callPanel()->RzBmpButtonSipCallClick();
    ASSERT_EQ(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg42"));
    EXPECT_EQ(main.callPanel()->RzLabelSipHint->text(), missing);
    main.RzToolButtonCallClick(TMain::kHelp);
    // The help panel still fills without the engine.
    EXPECT_FALSE(main.findChild<QPlainTextEdit*>("RzMemo3")->toPlainText().isEmpty());
}

// The first failure comes as a message box, later ones in the status line: none is lost.
TEST_F(MainWindowTest, AHistoryRowThatCannotBeWrittenIsReportedInABoxOnceThenInTheStatus) {
    SaveCredentials(kDemoAccount, kDemoPassword);
    RemoveDatabase(kDemoAccount);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    // The spaces around both numbers are trimmed before the row is stored.
    main.InsertCallLog("CALLIN", " 88880003 ", kDemoAccount + QString(" "));
    EXPECT_TRUE(boxes_.shown().empty());
    {
        QSqlQuery select(main.database()->Connection());
        ASSERT_TRUE(select.exec("select CALLER, CALLED from Call_Log"));
        ASSERT_TRUE(select.next());
        EXPECT_EQ(select.value(0).toString(), "88880003");
        EXPECT_EQ(select.value(1).toString(), kDemoAccount);
    }
    // Dropping the table makes the next insert fail.
    QSqlQuery(main.database()->Connection()).exec("drop table Call_Log");
    // The broken file is the demo account's: removed at the end, later tests get a fresh one.
    struct Cleanup {
        ~Cleanup() { RemoveDatabase(kDemoAccount); }
    } cleanup;
    main.InsertCallLog("CALLOUT", kDemoAccount, "88880001");
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_TRUE(boxes_.LastText().startsWith(LangText("sip", "CallLogFailed")));
    EXPECT_TRUE(boxes_.LastText().contains("Call_Log", Qt::CaseInsensitive));
    // The status line is emptied so that the later failure can be seen to set it.
    main.callPanel()->SetSipHint("");
    main.InsertCallLog("CALLIN", "88880002", kDemoAccount);
    // The second failure adds no box.
    EXPECT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(main.callPanel()->RzLabelSipHint->text(), LangText("sip", "CallLogFailed"));
}

// What a user reads in English: whole texts, none of them Chinese, on every toolbar panel
// of the main window and in its dialogs. The promotions line scrolls, so it may be longer
// than its place.
TEST_F(MainWindowTest, EnglishWindowsShowWholeEnglishTexts) {
    // The language is read from the settings at sign-in.
    WriteSetting("language", "English");
    auto owner = ShownSignedIn();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    for (int tag = TMain::kCall; tag <= TMain::kHelp; ++tag) {
        main.RzToolButtonCallClick(tag);
        QStringList clipped = test::ClippedTexts(&main).split('\n', Qt::SkipEmptyParts);
        // The promotions ticker, whose entry begins with its object name, is left out.
        clipped.removeIf([](const QString& text) { return text.startsWith("RzLabelYH("); });
        EXPECT_EQ(clipped.join('\n').toStdString(), "") << tag;
        EXPECT_EQ(test::ChineseTexts(&main).toStdString(), "") << tag;
    }
    TSet_From settings;
    settings.refreshLanguage();
    TExit_From exit;
    exit.refreshLanguage();
    for (const QWidget* dialog : std::initializer_list<const QWidget*>{&settings, &exit}) {
        EXPECT_EQ(test::ClippedTexts(dialog).toStdString(), "");
        EXPECT_EQ(test::ChineseTexts(dialog).toStdString(), "");
    }
}

TEST_F(MainWindowTest, HistoryRowsAreDialledAgainOnTheCallPage) {
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_NO_FATAL_FAILURE(SignInWithAFreshDatabase(main));
    CallPanel& calls = *main.callPanel();
    CallHistoryPanel& history = *main.historyPanel();
    fake_.SetCallResult(4);
    // The dial gets call id 4 and sets the history's list type to 3.
    calls.DialNumber("88880001");
    EXPECT_EQ(history.meCallsType, 3);
    // Ending call 4 frees the line for the conference.
    calls.OnCallMessage(kSipCallEnded, 0, 4);
    calls.FlatEdit3->setText("13500135000");
    // Adds two numbers to the conference list, one per click.
    calls.RzBmpButton28Click();
    calls.FlatEdit3->setText("13500135001");
    calls.RzBmpButton28Click();
    calls.RzBmpButtonConfCallClick();
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg47"));
    EXPECT_EQ(history.meCallsType, 5);

    main.RzToolButtonCallClick(TMain::kToll);
    history.RzGroup6CanOpen(history.RzGroup9);
    // Selects column 1 of the first row of the query behind the grid.
    history.RzDBGridCallout->setCurrentIndex(history.tmpQuery->index(0, 1));
    history.MenuItem10Click();
    EXPECT_TRUE(calls.isVisible());
    EXPECT_EQ(calls.RzPageControlCall->currentIndex(), CallPanel::kCallPage);
    EXPECT_EQ(fake_.Journal().back(), "sip_call(80000001,88880001," + ClientState.sipServer + ")");
    // Ends the redialled call before the conference row is redialled.
    calls.OnCallMessage(kSipCallEnded, 0, 5);

    main.RzToolButtonCallClick(TMain::kToll);
    history.RzGroup6CanOpen(history.RzGroup11);
    history.RzDBGridConference->setCurrentIndex(history.tmpQuery->index(0, 1));
    history.MenuItem10Click();  // within ten seconds of the last conference
    EXPECT_EQ(calls.RzPageControlCall->currentIndex(), CallPanel::kConferencePage);
    // The conference's two numbers are put back in the list, and the msg86 box is shown.
    EXPECT_EQ(calls.RzCheckList1->count(), 2);
    EXPECT_EQ(boxes_.LastText(), LangText("main", "msg86"));
}

TEST(SystemMenu, SelectionRampRunsFromTealToWardsBlue) {
    EXPECT_EQ(RampColour(0), QColor(0, 128, 128));
    // The step is added to green: step 10 gives 128 + 10 = 138.
    EXPECT_EQ(RampColour(10), QColor(0, 138, 128));
    EXPECT_EQ(RampColour(128), QColor(0, 0, 129));  // the green byte carries into blue
}

}  // namespace
}  // namespace talvoro
