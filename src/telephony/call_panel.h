#pragma once

#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "telephony/key_sound.h"
#include "telephony/mixer.h"

namespace talvoro {

class RequestThread;
class SipEngine;

// The call panel `PanelCall`: the page control with the direct-call, callback, conference
// and SMS pages. The direct-call page is a softphone over the SIP engine: number box with
// the dialled-number history, keypad, call and hang-up buttons, status line and talk time.
class CallPanel : public QWidget {
    Q_OBJECT

  public:
    enum Page { kCallPage = 0, kCallbackPage = 1, kConferencePage = 2, kSmsPage = 3 };

    explicit CallPanel(QWidget* parent = nullptr);

    // The engine the page calls through; set once by the main window.
    void SetEngine(SipEngine* engine) { engine_ = engine; }

    // Shows the pages the toolbar button asks for: the call and conference pages for the
    // call button, only the SMS page for the SMS button. The callback page is never shown.
    void ShowCallPages();
    void ShowSmsPage();

    // The status line of the call page.
    void SetSipHint(const QString& text);

    // The engine's call events, numbered 0x4C8 … 0x4CD.
    void OnCallMessage(uint message, qintptr wParam, qintptr lParam);

    // The window-wide keys of the call and hang-up buttons, named in their hints.
    static QKeySequence CallKeys() { return QKeySequence("Ctrl+Return"); }
    static QKeySequence HangKeys() { return QKeySequence("Ctrl+Shift+Return"); }

    void RzBmpButtonSipCallClick();
    void RzBmpButtonSaveAddressClick();
    void RzBmpButtonSipHangClick();
    void RzBmpButtonNum0Click(int tag);
    void RzBmpButtonNumClearClick();
    void TimerConnectedTimer();
    // Ends whatever call there is: rejects one ringing in, otherwise terminates.
    void EndCall();
    // The answer and decline of a ringing call's notification: they act on a call still
    // ringing in and on nothing else. True when a call was answered.
    bool AnswerRingingCall();
    void DeclineRingingCall();
    // A number offered from outside (a call link): shown in the dial box of the call page
    // with the call button focused, so Enter dials it; nothing is dialled yet.
    void OfferNumber(const QString& number);

    // Puts the volume sliders at the stored volumes; the mixer is left alone.
    void SetVolumes(int micVolume, int sndVolume);
    // Applies the sliders' volumes to the mixer, speakers first. The mixer is set on a
    // thread of its own: opening the sound card takes milliseconds, and it waits for the
    // sound server and for the engine's loading of its sound libraries.
    void ApplyVolumes();
    void RzTrackBarMicVolumeChange(int position);
    void RzTrackBarSndVolumeChange(int position);
    // What sets a mixer line's volume, called on the mixer's thread; the system mixer
    // unless a test replaces it.
    using MixerSetter = std::function<MixerResult(std::uint8_t line, std::uint16_t value)>;
    void SetMixer(MixerSetter mixer) { mixer_ = std::move(mixer); }

    // The callback, conference and SMS pages, orders the platform carries out
    // (call_panel_orders.cpp).
    void RzBmpButtonBackCallClick();
    void FlatComboBox2KeyDown(QComboBox* box, int key);
    void RzBmpButton28Click();
    void RzCheckList1Change(QListWidgetItem* item);
    void RzBmpButtonConfCallClick();
    void RzBmpButtonSendSmsClick();
    // Dials the operator's customer-service hotline as a direct call.
    void MenuItemCallHotlineClick();
    // The relabelling of the order pages in the current language.
    void refreshLanguage();

    // The find buttons beside the number boxes (RzBmpButtonAddressFind on the call page,
    // RzBmpButtonAddressFind2 on the conference page, RzBmpButtonAddressFind3 on the SMS
    // page) ask for a contact's number with addressFindClicked. FillFoundNumber writes the
    // number into the box of the find button named `selectPhone` and shows its page; any
    // other name changes nothing.
    void RzBmpButtonAddressFind2Click(QToolButton* button);
    void FillFoundNumber(const QString& selectPhone, const QString& number);

    // A number handed over from the call history: dialled as a direct call, or the members
    // of a conference put in the member list and the conference ordered.
    void DialNumber(const QString& number);
    void DialConference(const QStringList& members);

    bool m_sipregok = false;
    bool m_sipcallin = false;
    bool m_sipconnected = false;
    int m_sipcallid = -1;
    int m_MicVolume = 50000;
    int m_SndVolume = 60000;

    QTabWidget* RzPageControlCall = nullptr;
    QWidget* TabSheetCall = nullptr;
    QWidget* TabSheetCallback = nullptr;
    QWidget* TabSheetConference = nullptr;
    QWidget* TabSheetSms = nullptr;
    QComboBox* FlatComboBoxCalledID = nullptr;
    QComboBox* FlatComboBox2 = nullptr;
    QComboBox* FlatComboBox3 = nullptr;
    QWidget* FlatPanelSipHint = nullptr;
    QLabel* RzLabelSipHint = nullptr;
    QLabel* RzImageSipLock = nullptr;
    std::array<QToolButton*, 12> keys{};  // by tag: 0-9, 10 "*", 11 "#"
    QToolButton* RzBmpButtonSipCall = nullptr;
    QToolButton* RzBmpButtonNumClear = nullptr;
    QToolButton* RzBmpButtonSipHang = nullptr;
    QTimer* TimerConnected = nullptr;
    QSlider* RzTrackBarMicVolume = nullptr;
    QSlider* RzTrackBarSndVolume = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Image4 = nullptr;

    QToolButton* RzBmpButtonAddressFind = nullptr;
    QToolButton* RzBmpButtonSaveAddress = nullptr;
    QToolButton* RzBmpButton26 = nullptr;
    QToolButton* RzBmpButtonBackCall = nullptr;
    QLabel* RzLabel15 = nullptr;
    QLabel* RzLabel27 = nullptr;
    QLineEdit* FlatEdit3 = nullptr;
    QToolButton* RzBmpButtonAddressFind2 = nullptr;
    QToolButton* RzBmpButton28 = nullptr;
    QListWidget* RzCheckList1 = nullptr;
    QToolButton* RzBmpButtonConfCall = nullptr;
    QLabel* RzLabel10 = nullptr;
    QLabel* RzLabelSms10 = nullptr;
    QLineEdit* FlatEditCallees = nullptr;
    QToolButton* RzBmpButtonAddressFind3 = nullptr;
    QLabel* RzLabelSms11 = nullptr;
    QLabel* RzLabelSms12 = nullptr;
    QPlainTextEdit* RzMemoSms = nullptr;
    QToolButton* RzBmpButtonSendSms = nullptr;
    QLabel* RzLabelSms13 = nullptr;

  signals:
    // A call to write into the account's call history.
    void callLogged(const QString& type, const QString& caller, const QString& called);
    // An incoming call from `caller`, announced with this text.
    void incomingCall(const QString& text, const QString& caller);
    // The incoming call stopped ringing: answered, declined here, or given up by the caller
    // (missed).
    void ringingEnded(bool missed);
    // A find button was pressed: the contacts are to be shown to pick a number for it.
    void addressFindClicked(const QString& buttonName);
    // The save button beside the dial box: this number is to become a contact.
    void saveNumberRequested(const QString& number);
    // The kind of the last call made: 3 direct, 4 callback, 5 conference.
    void callsTypeChanged(int kind);

  private:
    void CreateCallPage();
    bool DialOnEnter(const QKeyEvent* key);
    bool KeypadKey(const QKeyEvent* key);
    bool Ringing() const;
    void AnswerCall();
    void ResetCall();
    void EndRinging(bool answered);
    void CreateVolumeSliders();
    void ApplyVolume(std::uint8_t line, int value);
    void ReportMixerResult(MixerResult result);
    void CreateOrderPages();
    void CreateCallbackPage();
    void CreateConferencePage();
    void CreateSmsPage();
    QToolButton* MakeFindButton(QWidget* page, const char* name, const QRect& geometry);

    SipEngine* engine_ = nullptr;
    KeySound keySound_;
    MixerSetter mixer_ = SetMixerVolume;
    // Started with the panel, before the engine's libraries load: a thread started while
    // another one loads libraries waits until that load ends (glibc's loader lock).
    RequestThread* mixerThread_;
    // The volumes not yet taken by the mixer's thread, the latest per line: a slider
    // dragged faster than the mixer opens sets where it stopped, not every step on the way.
    struct PendingVolumes {
        std::mutex mutex;
        std::map<std::uint8_t, std::uint16_t> values;
    };
    std::shared_ptr<PendingVolumes> pendingVolumes_ = std::make_shared<PendingVolumes>();
    bool mixerComplained_ = false;
    bool declined_ = false;  // the ringing call was rejected here
    bool answered_ = false;  // the ringing call was answered here
};

}  // namespace talvoro
