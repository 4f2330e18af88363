#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

#include "app/main_window.h"
#include "app/system_menu.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "services/marketing.h"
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

using test::kDemoAccount;
using test::kDemoPassword;
using test::ModalWatcher;

class MainWindowTest : public test::SignInFixture {
  protected:
    void SetUp() override {
        SignInFixture::SetUp();
        fake_.React("sip_register", kSipRegistered);
        WriteSetting("autoupgrade", "0");  // no update server in these tests
    }

    void SaveCredentials(const std::string& account, const std::string& password) {
        WriteSetting("AutoConnect", "1");
        WriteSetting("SavePassWord", "1");
        WriteSetting("sipUserName", account);
        WriteSetting("sipPassWord", password);
    }

    // A main window whose volume sliders leave the machine's mixer alone.
    static std::unique_ptr<TMain> NewMain() {
        auto main = std::make_unique<TMain>();
        main->callPanel()->SetMixer([](std::uint8_t, std::uint16_t) { return MixerResult::Done; });
        return main;
    }

    // A main window signed in automatically as the demo account, shown; null when the
    // sign-in fails.
    std::unique_ptr<TMain> SignedInDemo() {
        SaveCredentials(kDemoAccount, kDemoPassword);
        auto main = NewMain();
        if (!main->FormCreate()) return nullptr;
        main->show();
        return main;
    }

    // Signs in through the login window the main window shows.
    static void SignInWith(QWidget* modal, const char* account, const char* password) {
        auto* login = qobject_cast<TLogin_Form*>(modal);
        ASSERT_NE(login, nullptr) << modal->metaObject()->className();
        login->username->setEditText(account);
        login->password->setText(password);
        login->RzButton1Click();
    }

    static void RemoveDatabase(const char* account) {
        std::filesystem::remove(AccountDatabase().TemplateFile().parent_path() /
                                (std::string(account) + ".mdb"));
    }

    test::FakeSipEngine fake_;
    MessageBoxRecorder boxes_;
};

TEST_F(MainWindowTest, EmptySettingsGiveTheDefaultsAndAskForASignIn) {
    auto owner = NewMain();
    TMain& main = *owner;
    ModalWatcher watcher([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(main.FormCreate());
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
    EXPECT_TRUE(watcher.seen().isEmpty());
    EXPECT_TRUE(ClientState.signedIn);
    main.show();
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    auto journal = fake_.Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(),
                        "sip_register(80000001,123456," + ClientState.sipServer + ",3600)"),
              journal.end());
    EXPECT_EQ(main.findChild<QLabel*>("RzLabelUser")->text(), kDemoAccount);
    EXPECT_TRUE(main.findChild<QLabel*>("RzLabelUserType")->text().startsWith("("));
    EXPECT_EQ(main.findChild<QLabel*>("RzLabel3")->text(), LangText("main", "lab3"));
    EXPECT_EQ(main.database()->File().filename(), "80000001.mdb");
}

TEST_F(MainWindowTest, WrongSavedCredentialsShowTheLoginWindow) {
    SaveCredentials(kDemoAccount, "wrong");
    auto owner = NewMain();
    TMain& main = *owner;
    ModalWatcher watcher([](QWidget* modal) { SignInWith(modal, kDemoAccount, kDemoPassword); });
    EXPECT_TRUE(main.FormCreate());
    EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TLogin_Form"});
    EXPECT_EQ(ClientState.account, kDemoAccount);
}

TEST_F(MainWindowTest, RegistrationFailureShowsOfflineAndTheTimerRegistersAgain) {
    fake_.Reset();
    fake_.React("sip_register", kSipRegFailed);
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    main.show();
    QTest::qWait(200);
    EXPECT_FALSE(main.callPanel()->m_sipregok);
    EXPECT_EQ(main.findChild<QLabel*>("RzLabel3")->text(), LangText("main", "lab2"));
    fake_.Reset();
    fake_.React("sip_register", kSipRegistered);
    main.TimerSipRegisterTimer();
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    main.TimerSipRegisterTimer();  // registered: nothing more is sent
    auto journal = fake_.Journal();
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const std::string& c) { return c.starts_with("sip_register"); }),
              1);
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
        ASSERT_TRUE(
            insert.exec("insert into Contact (姓名, 手机号码, 类型) values "
                        "('O''Brien', '13800000001', '我的朋友')"));
    }
    {
        ModalWatcher watcher([](QWidget* m) { SignInWith(m, test::kOtherAccount, "654321"); });
        main.MenuItem2Click();
    }
    EXPECT_EQ(main.database()->File().filename(), "80000003.mdb");
    EXPECT_TRUE(main.isVisible());
    {
        ModalWatcher watcher([](QWidget* m) { SignInWith(m, kDemoAccount, kDemoPassword); });
        main.MenuItem2Click();
    }
    EXPECT_EQ(main.database()->File().filename(), "80000001.mdb");
    QSqlQuery select(main.database()->Connection());
    ASSERT_TRUE(select.exec("select 姓名 from Contact"));
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.value(0).toString(), "O'Brien");
}

TEST_F(MainWindowTest, CallsGoIntoTheAccountsHistory) {
    RemoveDatabase(kDemoAccount);
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    main.show();
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    fake_.SetCallResult(4);
    main.callPanel()->FlatComboBoxCalledID->setEditText("88880001");
    main.callPanel()->RzBmpButtonSipCallClick();
    fake_.SetCaller("\"13800138000\" <sip:13800138000@127.0.0.1>");
    fake_.Post(kSipIncoming, 0, 9);
    QSqlQuery rows(main.database()->Connection());
    ASSERT_TRUE(test::WaitFor([&] {
        return rows.exec("select count(*) from Call_Log") && rows.next() && rows.value(0) == 2;
    }));
    ASSERT_TRUE(rows.exec("select type, caller, called from Call_Log order by id"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(
        rows.value(0).toString() + " " + rows.value(1).toString() + " " + rows.value(2).toString(),
        "CALLOUT 80000001 88880001");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString() + " " + rows.value(2).toString(), "CALLIN 80000001");
}

TEST_F(MainWindowTest, RememberedExitEndsAtOnceButARememberedHideStillAsks) {
    SaveCredentials(kDemoAccount, kDemoPassword);
    auto owner = NewMain();
    TMain& main = *owner;
    ASSERT_TRUE(main.FormCreate());
    int terminations = 0;
    QObject::connect(&main, &TMain::terminateRequested, [&] { ++terminations; });

    WriteSetting("AppExitRemember", "1");
    WriteSetting("AppExitNoHide", "0");
    {
        ModalWatcher watcher([](QWidget* modal) {
            auto* dialog = qobject_cast<TExit_From*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->RzRadioButtonHide->isChecked());
            dialog->reject();
        });
        main.AppExit();
        EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TExit_From"});
    }
    EXPECT_EQ(terminations, 0);

    WriteSetting("AppExitNoHide", "1");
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
    for (const auto& c : cases) {
        main.RzToolButtonCallClick(c.tag);
        for (const QString& name : panels)
            EXPECT_EQ(main.findChild<QWidget*>(name)->isVisible(), name == c.panel)
                << c.tag << " " << name.toStdString();
        EXPECT_EQ(main.findChild<QWidget*>(c.panel)->pos(), QPoint(43, 98));
    }
    auto* pages = main.findChild<QTabWidget*>("RzPageControlCall");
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
    EXPECT_TRUE(shape.contains(QPoint(w / 2, h / 2)));
    EXPECT_FALSE(shape.contains(QPoint(1, 1)));
    EXPECT_TRUE(shape.contains(QPoint(w - 4, h - 4)));  // 20-pixel corner
    EXPECT_FALSE(shape.contains(QPoint(8, h - 8)));     // 60-pixel corner
    main.resize(600, 520);
    EXPECT_TRUE(main.mask().contains(QPoint(590, 260)));
}

TEST_F(MainWindowTest, RelabelsInTheCurrentLanguage) {
    auto owner = NewMain();
    TMain& main = *owner;
    ClientState.language = "English";
    OpenLanguageFile("English");
    main.refreshLanguage();
    EXPECT_EQ(main.findChild<QToolButton*>("RzToolButtonCall")->toolTip(), "Call");
    EXPECT_EQ(main.findChild<QLabel*>("RzLabel7")->text(), "Talvoro Internet Phone [V2.0.0]");
    EXPECT_EQ(main.findChild<QTabWidget*>("RzPageControlCall")->tabText(0), "Dial");
    EXPECT_TRUE(main.findChild<QPlainTextEdit*>("RzMemo3")->toPlainText().startsWith("Help"));
    EXPECT_TRUE(main.findChild<QWidget*>("RzGroup05开通国际")->isHidden());
    EXPECT_EQ(main.findChild<QWidget*>("RzGroup01亲情号码")->windowTitle(), "Family numbers");
    ClientState.language = "简体中文";
    OpenLanguageFile("简体中文");
    main.refreshLanguage();
    EXPECT_FALSE(main.findChild<QWidget*>("RzGroup05开通国际")->isHidden());
}

TEST_F(MainWindowTest, SignInStartsThePromotionsTickerOneCharacterASecond) {
    auto owner = SignedInDemo();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    auto* ticker = main.findChild<QLabel*>("RzLabelYH");
    const QString start = ticker->text();
    EXPECT_TRUE(start.startsWith("充100送100！")) << start.toStdString();
    EXPECT_TRUE(start.endsWith("  "));
    ASSERT_TRUE(test::WaitFor([&] { return ticker->text() != start; }, 5000));
    EXPECT_EQ(ticker->text(), TickerStep(start));
    EXPECT_TRUE(ticker->text().startsWith("100送100！"));
}

TEST_F(MainWindowTest, OrderButtonRefreshesTheApplyButtons) {
    auto owner = SignedInDemo();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    auto* callerId = main.findChild<QPushButton*>("RzBmpButton开通来电显示");
    main.RzToolButtonCallClick(TMain::kOrder);
    EXPECT_FALSE(callerId->isHidden());
    ASSERT_TRUE(IsSuccess(CmdApplyBusiness(kDemoAccount, kDemoPassword, "1", "1", "", "")));
    main.RzToolButtonCallClick(TMain::kOrder);
    EXPECT_TRUE(callerId->isHidden());
}

TEST_F(MainWindowTest, HotlineItemDialsTheHotline) {
    auto owner = SignedInDemo();
    ASSERT_TRUE(owner);
    TMain& main = *owner;
    ASSERT_TRUE(test::WaitFor([&] { return main.callPanel()->m_sipregok; }));
    main.findChild<QAction*>("MenuItemCallHotline")->trigger();
    EXPECT_EQ(main.callPanel()->FlatComboBoxCalledID->currentText(), "400-800-2012");
    const auto journal = fake_.Journal();
    EXPECT_NE(std::find_if(journal.begin(), journal.end(),
                           [](const std::string& call) {
                               return call.starts_with("sip_call(80000001,400-800-2012,");
                           }),
              journal.end());
}

TEST(SystemMenu, SelectionRampRunsFromTealToWardsBlue) {
    EXPECT_EQ(RampColour(0), QColor(0, 128, 128));
    EXPECT_EQ(RampColour(10), QColor(0, 138, 128));
    EXPECT_EQ(RampColour(128), QColor(0, 0, 129));  // the green byte carries into blue
}

}  // namespace
}  // namespace talvoro
