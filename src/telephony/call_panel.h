#pragma once

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>

#include "telephony/key_sound.h"
#include "telephony/mixer.h"

namespace talvoro {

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

    void RzBmpButtonSipCallClick();
    void RzBmpButtonSipHangClick();
    void RzBmpButtonNum0Click(int tag);
    void RzBmpButtonNumClearClick();
    void TimerConnectedTimer();
    // Ends whatever call there is: rejects one ringing in, otherwise terminates.
    void EndCall();

    // Puts the volume sliders at the stored volumes and applies them to the mixer,
    // speakers first.
    void SetVolumes(int micVolume, int sndVolume);
    void RzTrackBarMicVolumeChange(int position);
    void RzTrackBarSndVolumeChange(int position);
    // What sets a mixer line's volume; the system mixer unless a test replaces it.
    using MixerSetter = std::function<MixerResult(std::uint8_t line, std::uint16_t value)>;
    void SetMixer(MixerSetter mixer) { mixer_ = std::move(mixer); }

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
    std::array<QToolButton*, 12> keys{};  // by tag: 0-9, 10 "*", 11 "#"
    QToolButton* RzBmpButtonSipCall = nullptr;
    QToolButton* RzBmpButtonNumClear = nullptr;
    QToolButton* RzBmpButtonSipHang = nullptr;
    QTimer* TimerConnected = nullptr;
    QSlider* RzTrackBarMicVolume = nullptr;
    QSlider* RzTrackBarSndVolume = nullptr;
    QLabel* Image3 = nullptr;
    QLabel* Image4 = nullptr;

  signals:
    // A call to write into the account's call history.
    void callLogged(const QString& type, const QString& caller, const QString& called);
    // An incoming call, announced with this text.
    void incomingCall(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateCallPage();
    void ResetCall();
    void CreateVolumeSliders();
    void ApplyVolume(std::uint8_t line, int value);

    SipEngine* engine_ = nullptr;
    KeySound keySound_;
    MixerSetter mixer_ = SetMixerVolume;
    bool mixerComplained_ = false;
};

}  // namespace talvoro
