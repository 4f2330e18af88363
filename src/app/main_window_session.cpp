// Start-up, sign-in, account switch and exit of the main window.
#include <QApplication>
#include <QDialog>

#include "account/login_window.h"
#include "account/recharge_panel.h"
#include "account/sign_in.h"
#include "app/main_window.h"
#include "app/next_exposure.h"
#include "contacts/account_database.h"
#include "contacts/call_history_panel.h"
#include "contacts/contacts_panel.h"
#include "platform/folders.h"
#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "protocol/platform_client.h"
#include "protocol/result_text.h"
#include "services/marketing.h"
#include "services/services_panel.h"
#include "shell/design_scale.h"
#include "shell/exit_form.h"
#include "shell/info_bulle.h"
#include "shell/language.h"
#include "shell/remembered_list.h"
#include "shell/saved_password.h"
#include "shell/set_form.h"
#include "shell/settings.h"
#include "shell/version.h"
#include "shell/window_drag.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"
#include "upgrade/upgrade_windows.h"
#include "upgrade/upgrader.h"

namespace talvoro {
namespace {

std::string SettingOr(std::string_view name, std::string_view fallback) {
    std::string value = ReadSetting(name);
    return value.empty() ? std::string(fallback) : value;
}

}  // namespace

bool TMain::FormCreate() {
    InstallLanguageFiles(WritableFolder(), ResourceFolder());
    resize(Scaled(250), height());
    showok = false;
    Formpait();

    ClientState.agentCode = SettingOr("Agent_code", "xgl6134");
    ClientState.agentKey = SettingOr("Agent_key", "580417");
    ClientState.userBrand = SettingOr("User_Brand", "Talvoro");

    sendurl = PlatformUrl();
    termTime = SettingOr("termTime", "40");
    IdHTTP1 = std::make_unique<PlatformClient>(
        sendurl, ReadTimeoutOf(termTime), PlatformClient::kDefaultConnectTimeout, PlatformCaFile());
    UsePlatformClient(IdHTTP1.get());
    ClientState.historyCount = ReadIntSetting("historycount", 4);

    UpgraderApp = new TUpgrader({}, this);
    ApplyClientConfiguration(*UpgraderApp);
    UpgraderApp->VersionNumber = kReleaseNumber;
    UpgraderApp->OnDoOwnCloseAppMethod = [this] { SaveVolumesAndQuit(); };
    UpgraderApp->SetAutoCheck(AutoUpgradeEnabled());
    UpgraderApp->AnnounceRestart(QCoreApplication::arguments());

    InfoBulle = std::make_unique<TInfoBulle>();
    connect(InfoBulle.get(), &TInfoBulle::sunk, this, &TMain::ReleaseFreedMemory);

    PanelCall->SetVolumes(ReadIntSetting("MicVolume", 50000), ReadIntSetting("SndVolume", 60000));
    RunAfterNextExposure(PanelCall, [this] { PanelCall->ApplyVolumes(); });

    ClientState.language = StoredLanguage();
    OpenLanguageFile(ClientState.language);
    PopupMenuSystem->findChild<QAction*>("N6")->setVisible(false);
    CreateTray();
    ShowTrayHint();

    ClientState.loginName = ReadSetting("sipUserName");
    ClientState.password = FileSavedPassword();
    ClientState.lastRegisterTime.reset();
    ClientState.lastConferenceTime.reset();

    SetSipHint(LangText("sip", "SipHint00", "Sip 未注册"));

    engine_ = new SipEngine(this);
    connect(engine_, &SipEngine::engineMessage, this, &TMain::OnSipMessage);
    connect(engine_, &SipEngine::loaded, this, &TMain::EngineLoaded);
    RunAfterNextExposure(this, [this, library = SipEngine::DefaultLibraryPath()] {
        engine_->LoadInBackground(library);
    });
    PanelCall->SetEngine(engine_);
    connect(PanelCall, &CallPanel::callLogged, this, &TMain::InsertCallLog);
    CreateCallNotification();

    bool signedIn = false;
    // A password kept in the keyring only is looked up by the login window, once it is up.
    if (ReadFlagSetting("AutoConnect") && !ClientState.password.empty() &&
        IsSuccess(SignIn(ClientState.loginName, ClientState.password))) {
        // Registered once the engine has loaded, after the main window is on screen.
        registerWhenLoaded_ = true;
        ClientState.signedIn = true;
        signedIn = true;
        ApplyProgramIdentity();
    } else {
        Login_Form = new TLogin_Form(this);
        signedIn = ShowLoginWindow();
    }
    if (!signedIn) return false;

    ShowSipStatus();
    ADOConnection1 = std::make_unique<AccountDatabase>();
    ADOConnection1->OpenAccountDatabase(ClientState.account);
    if (FlatPanelAddress) FlatPanelAddress->SetDatabase(ADOConnection1.get());
    if (FlatPanelToll) FlatPanelToll->SetDatabase(ADOConnection1.get());
    RzTrayIcon1->show();
    delete Login_Form;
    CentreOnDesktop(this);
    // The advertisement and the promotions line are fetched once the window is up.
    RunAfterNextExposure(this, [this] { AfterSignIn(); });
    return true;
}

bool TMain::ShowLoginWindow() {
    connect(Login_Form, &TLogin_Form::sipRegisterRequested, this, &TMain::RegisterSip);
    connect(Login_Form, &TLogin_Form::mobileBound, this,
            [this](const QString& mobile) { PanelCall->FlatComboBox2->setEditText(mobile); });
    return Login_Form->exec() == 1;
}

// The window becomes visible at start-up and after an account switch; restoring it from
// the tray or from minimised leaves the panels, the typed number and the pages as they were.
void TMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!showok) RzFormShape1FormShow();
    ClearMissedCalls();
}

void TMain::RzFormShape1FormShow() {
    LoadHistory(PanelCall->FlatComboBoxCalledID, "mobileList");
    LoadHistory(PanelCall->FlatComboBox2, "RmobileList");
    LoadHistory(PanelCall->FlatComboBox3, "RemobileList");
    RzToolButtonCallClick(kCall);
    PanelCall->RzPageControlCall->setCurrentIndex(CallPanel::kCallPage);
    refreshLanguage();
    if (FlatPanelAddress) FlatPanelAddress->refreshtree();
    showok = true;
    ShowSipStatus();
    FillOfferedNumber();
}

// The old account's registration ends in the engine whatever the line showed: a line that
// was down when the switch began would otherwise bring the old account back once it returns.
void TMain::MenuItem2Click() {
    PanelCall->EndCall();
    engine_->sip_unregister(0);
    PanelCall->m_sipregok = false;
    if (!showok) return;
    showok = false;
    ClientState.switchingAccount = true;
    ForgetAccount();
    Login_Form = new TLogin_Form(this);
    hide();

    ClientState.language = StoredLanguage();
    OpenLanguageFile(ClientState.language);
    Login_Form->FlatComboBox2->setCurrentIndex(LanguageIndex(ClientState.language));
    Login_Form->refreshlan();
    TSet_From* settings = SettingsWindow();
    if (settings->RememberPassword->isChecked()) {
        ClientState.loginName = ReadSetting("sipUserName");
        Login_Form->username->setEditText(QString::fromStdString(ClientState.account));
        ClientState.password = FileSavedPassword();
        Login_Form->password->setText(QString::fromStdString(ClientState.password));
        Login_Form->RzRadioButton1->setChecked(true);
    }
    Login_Form->RzCheckBox1->setChecked(settings->RememberPassword->isChecked());
    Login_Form->RzCheckBox2->setChecked(settings->AutoConnect->isChecked());

    if (ShowLoginWindow()) {
        if (FlatPanelToll) FlatPanelToll->CloseQuery();
        ADOConnection1->OpenAccountDatabase(ClientState.account);
        show();
        RzTrayIcon1->show();
        delete Login_Form;
        AfterSignIn();
    } else {
        delete Login_Form;
    }
}

// Dialogs of the signed-in account end before another one signs in (what they would save
// belongs to the account that opened them), and no panel keeps what was typed for it. A
// download of the program's upgrade belongs to no account and goes on.
void TMain::ForgetAccount() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window);
            dialog && dialog->isVisible() && !dynamic_cast<TUpgradeProgressForm*>(dialog))
            dialog->reject();
    if (FlatPanelService) FlatPanelService->ForgetAccount();
    if (FlatPanelRecharge) FlatPanelRecharge->ForgetAccount();
}

// The settings window, built with the stored settings the first time it is needed.
TSet_From* TMain::SettingsWindow() {
    if (!Set_From) {
        Set_From = new TSet_From(this);
        Set_From->LoadSettings();
    }
    return Set_From;
}

void TMain::AfterSignIn() {
    ShowAdv();
    StartPromotions();
}

void TMain::ShowAdv() {
    if (auto ad = FetchAdvertisement())
        InfoBulle->Say(ad->title, ad->text, 8000, TInfoClick::icNone);
}

void TMain::StartPromotions() {
    if (auto promotions = FetchPromotions()) {
        // Heard once as a whole: the ticker's steps change the text only.
        RzLabelYH->setAccessibleName(*promotions);
        RzLabelYH->setText(*promotions + "  ");
        TimerDispYH->start();
    }
}

void TMain::AppExit() {
    const bool remember = ReadFlagSetting("AppExitRemember");
    const bool exitChosen = ReadFlagSetting("AppExitNoHide");
    if (remember && exitChosen) return SaveVolumesAndQuit();
    TExit_From dialog(this);
    dialog.Prepare(exitChosen, remember);
    // Hidden with no tray to bring it back, the program would run with nothing on screen.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) dialog.WithoutHide();
    if (dialog.exec() != 1) return;
    if (dialog.ExitChosen())
        SaveVolumesAndQuit();
    else
        MinimiseToTray();
}

// The tray icon then stands for the window; without a tray the taskbar does.
void TMain::MinimiseToTray() {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void TMain::SaveVolumesAndQuit() {
    emit quitRequested();
    WriteSetting("MicVolume", std::to_string(PanelCall->m_MicVolume));
    WriteSetting("SndVolume", std::to_string(PanelCall->m_SndVolume));
    engine_->sip_quit();
    Terminate();
}

// From here on the window closes when asked: the program is ending.
void TMain::Terminate() {
    quitting_ = true;
    emit terminateRequested();
}

void TMain::N5Click() {
    UpgraderApp->CheckUpdate();
}

}  // namespace talvoro
