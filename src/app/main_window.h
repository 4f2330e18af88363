#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "account/login_window.h"
#include "contacts/account_database.h"
#include "protocol/platform_client.h"
#include "shell/info_bulle.h"

class QPlainTextEdit;

namespace talvoro {

class BannerPicture;
class CallNotification;
class InstanceChannel;
class CallHistoryPanel;
class RechargePanel;
class FrameLine;
class CallHelpLinks;
class CallPanel;
class MarketingMenus;
class ServicesPanel;
class ContactsPanel;
class SipEngine;
class TExit_From;
class TSet_From;
struct SoundOptions;
class TUpgrader;

// The hub window: banner, left toolbar switching the content panels, bottom bar, tray icon
// and system menu; it owns the timers and, through its panels, every page of the client.
class TMain : public QWidget {
    Q_OBJECT

  public:
    explicit TMain(QWidget* parent = nullptr);
    ~TMain() override;

    // Toolbar tags, in the order of the buttons from top to bottom.
    enum ToolTag {
        kCall = 30,
        kSms = 31,
        kAddress = 32,
        kToll = 33,
        kRecharge = 34,
        kService = 35,
        kOrder = 36,
        kHelp = 37
    };

    // Creation: everything up to and including the sign-in. False when the user did not
    // sign in, and the program is to end without showing the window.
    bool FormCreate();

    void RzToolButtonCallClick(int tag);
    // A find button of the call pages: remembers it in selectPhone and shows the contacts.
    void RzBmpButtonAddressFind2Click(const QString& buttonName);
    // A contact's number picked on the contacts panel, for the box of selectPhone.
    void N9Click(const QString& number);
    // The contact menu's call: shows the call page and dials the number.
    void N1Click(const QString& number);
    void refreshLanguage();
    void Formpait();
    void ShowSipStatus();
    void MenuItem2Click();
    void AppExit();
    void TimerSipRegisterTimer();

    // The engine's events, numbered 0x4C8 … 0x4CF.
    void OnSipMessage(uint message, qintptr wParam, qintptr lParam);

    // Writes one row of the account's call history, stamped now, numbers trimmed. The first
    // row that cannot be written is reported in a message box; later failures go to the
    // status line, so a broken database does not bring a message box with every call.
    void InsertCallLog(const QString& calltype, const QString& caller, const QString& called);

    // A second start of the program: a plain one shows the window, a call link offers its
    // number in the dial box.
    void AttachInstanceChannel(InstanceChannel* channel);
    // Shows the window from the tray, minimised or behind others; nothing before sign-in.
    void ShowFromOutside();
    // Shows the call page with `number` in the dial box and the call button focused; before
    // the sign-in has finished the number waits for the window.
    void OfferNumber(const QString& number);
    // Calls that rang unanswered since the window was last shown.
    int missedCalls() const { return missedCalls_; }
    QSystemTrayIcon* trayIcon() const { return RzTrayIcon1; }

    bool showok = false;
    // The name of the find button pressed last; empty until one is pressed, then kept.
    QString selectPhone;
    std::string sendurl;
    std::string termTime;

    AccountDatabase* database() const { return ADOConnection1.get(); }
    CallPanel* callPanel() const { return PanelCall; }
    // The panels below are built the first time they are asked for.
    ContactsPanel* contactsPanel();
    CallHistoryPanel* historyPanel();

  signals:
    // The user chose to exit; the engine stops next.
    void quitRequested();
    // The program is to end (exit chosen, or the sign-in refused while switching).
    void terminateRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void RzFormShape1FormShow();
    void StartEngine();
    void ApplySoundSettings();
    void ReportMissingSoundDevices(int missing, const SoundOptions& options);
    void ShowSettingsWindow();
    void EngineLoaded();
    void ReleaseFreedMemory();
    void RegisterSip();
    bool ShowLoginWindow();
    void ForgetAccount();
    void AfterSignIn();
    void ShowAdv();
    void StartPromotions();
    void SaveVolumesAndQuit();
    void Terminate();
    void MinimiseToTray();
    void CreateTray();
    void SetSipHint(const QString& text);
    void SetLineHint(const QString& text);
    void CreateCallNotification();
    void AnnounceIncomingCall(const QString& text, const QString& caller);
    QString ContactNameOf(const QString& number) const;
    void RingingEnded(bool missed);
    void ShowTrayHint();
    void ClearMissedCalls();
    void FillOfferedNumber();
    void ReportSipEngineMissing();
    void ColourSipStatus(const QColor& colour);
    void ConnectContacts();
    void SaveAsContact(const QString& number);
    TSet_From* SettingsWindow();

    void CreateBanner();
    void CreateToolbar();
    void CreateShortcuts();
    void FocusShownPanel();
    void CreateBottomBar();
    void CreateCallPanel();
    void CreateServices();
    void AddContentPanel(QWidget* panel);
    QWidget* TextPage(QWidget*& page, QPlainTextEdit*& memo, const char* pageName,
                      const char* memoName, std::string_view file);
    QWidget* ServicePage();
    QWidget* HelpPage();
    RechargePanel* rechargePanel();
    ServicesPanel* servicesPanel();
    std::vector<QWidget*> BuiltPanels() const;
    QRect ContentArea() const;
    void RelabelPanel(QWidget* root);
    void ConnectCallHistory();
    void CreateMenus();
    void CreateAccountItems();
    void RzToolButtonBalanceClick();
    void N16Click();
    void MenuItem4Click();
    void ReRegisterSip();
    void CreateTimers();
    void LayoutAreas();
    void FitTitle();
    void Image9MouseDown(QMouseEvent* event);
    void RzBmpButtonSystemClick();
    void RzTrayIcon1RButtonDown();
    void MenuItem9Click();
    void N5Click();

    QWidget* Panel2 = nullptr;
    BannerPicture* Image5 = nullptr;
    BannerPicture* Image9 = nullptr;
    BannerPicture* Image8 = nullptr;
    QLabel* RzLabel7 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* RzLabelUser = nullptr;
    QLabel* RzLabelUserType = nullptr;
    QLabel* RzLabel3 = nullptr;
    QToolButton* RzBmpButton8 = nullptr;
    QToolButton* RzBmpButton10 = nullptr;
    std::array<QToolButton*, 5> bannerButtons{};

    QWidget* Image6 = nullptr;
    std::array<QToolButton*, 8> toolButtons{};

    QWidget* Panel3 = nullptr;
    QToolButton* RzBmpButtonSystem = nullptr;
    QLabel* RzLabelYH = nullptr;
    QWidget* Image11 = nullptr;
    QWidget* Image12 = nullptr;

    CallPanel* PanelCall = nullptr;
    ContactsPanel* FlatPanelAddress = nullptr;
    CallHistoryPanel* FlatPanelToll = nullptr;
    RechargePanel* FlatPanelRecharge = nullptr;
    QWidget* FlatPanel5 = nullptr;
    ServicesPanel* FlatPanelService = nullptr;
    QWidget* FlatPanel6 = nullptr;
    QWidget* FlatPanelCallRule = nullptr;
    CallHelpLinks* callHelpLinks_ = nullptr;
    MarketingMenus* marketingMenus_ = nullptr;
    QPlainTextEdit* RzMemo1 = nullptr;
    QPlainTextEdit* RzMemo3 = nullptr;

    FrameLine* border_ = nullptr;

    QMenu* PopupMenuSystem = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QSystemTrayIcon* RzTrayIcon1 = nullptr;

    QTimer* TimerSipRegister = nullptr;
    QTimer* TimerDispYH = nullptr;

    std::unique_ptr<PlatformClient> IdHTTP1;
    SipEngine* engine_ = nullptr;
    bool registerWhenLoaded_ = false;
    std::unique_ptr<AccountDatabase> ADOConnection1;
    TSet_From* Set_From = nullptr;
    std::unique_ptr<TInfoBulle> InfoBulle;  // a top-level window of its own
    QPointer<TLogin_Form> Login_Form;
    TUpgrader* UpgraderApp = nullptr;
    bool callLogComplained_ = false;
    int lastCallsType_ = 0;  // the kind of the last call made, for the history's dial action
    bool engineMissingReported_ = false;
    CallNotification* callNotification_ = nullptr;
    std::set<std::string> reportedGoneDevices_;  // stored sound devices said to be missing
    int missedCalls_ = 0;
    QString offeredNumber_;  // a call link's number waiting for the window
    bool quitting_ = false;  // the exit sequence has run: the window may close
};

}  // namespace talvoro
