#include "telephony/call_panel.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>

#include "platform/folders.h"
#include "protocol/client_state.h"
#include "protocol/text_helpers.h"
#include "shell/accessible.h"
#include "shell/controls.h"
#include "shell/icons.h"
#include "shell/key_filter.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/remembered_list.h"
#include "shell/request_thread.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

constexpr int kStarTag = 10;
constexpr int kHashTag = 11;
constexpr int kShortestNumber = 8;

QWidget* AddPage(QTabWidget* pages, const char* name, const QString& title) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    pages->addTab(page, title);
    return page;
}

// One for all panels, for the life of the process.
RequestThread* MixerThread() {
    static RequestThread* const thread = new RequestThread;
    return thread;
}

QString KeyText(int tag) {
    return tag == kStarTag ? "*" : tag == kHashTag ? "#" : QString::number(tag);
}

// The caller as the engine reports it, cut before its address: `8001<sip:8001@host>`
// becomes `8001` (a display name loses the blank before the address), and a text that starts
// with the address becomes empty.
QString CallerName(const std::string& caller) {
    auto at = caller.find("<sip");
    return QString::fromStdString(at == std::string::npos ? caller : caller.substr(0, at))
        .trimmed();
}

QString FailureText(int status) {
    switch (status) {
        case 420:
            return LangText("sip", "SipHint10", "对方不在线");
        case kSipNotEncrypted:
            return LangText("sip", "SipNotEncrypted", "对方不支持加密通话");
        default:
            return LangText("sip", "SipHint06", "呼叫失败");
    }
}

}  // namespace

CallPanel::CallPanel(QWidget* parent) : QWidget(parent), mixerThread_(MixerThread()) {
    setObjectName("PanelCall");
    RzPageControlCall = new QTabWidget(this);
    RzPageControlCall->setObjectName("RzPageControlCall");
    RzPageControlCall->setGeometry(Scaled(QRect(0, 0, 200, 330)));
    TabSheetCall = AddPage(RzPageControlCall, "TabSheetCall", "拔打");
    TabSheetCallback = AddPage(RzPageControlCall, "TabSheetCallback", "回拨");
    TabSheetConference = AddPage(RzPageControlCall, "TabSheetConference", "会议");
    TabSheetSms = AddPage(RzPageControlCall, "TabSheetSms", "短信");
    RzPageControlCall->setTabVisible(kCallbackPage, false);
    CreateCallPage();

    CreateOrderPages();
    // Number boxes take digits, "*", "#" and blanks.
    for (QComboBox* box : {FlatComboBoxCalledID, FlatComboBox2, FlatComboBox3})
        AcceptNumberKeys(box->lineEdit());
    AcceptNumberKeys(FlatEdit3);

    TimerConnected = new QTimer(this);
    TimerConnected->setInterval(1000);
    connect(TimerConnected, &QTimer::timeout, this, &CallPanel::TimerConnectedTimer);
}

void CallPanel::CreateCallPage() {
    FlatComboBoxCalledID = MakeEditableCombo(TabSheetCall, "FlatComboBoxCalledID", {5, 9, 126, 22});
    // Delete in the open drop-down forgets the highlighted number.
    OnKeyPress(FlatComboBoxCalledID->view(), [this](QKeyEvent* key) {
        if (key->key() != Qt::Key_Delete) return false;
        int row = FlatComboBoxCalledID->view()->currentIndex().row();
        if (row >= 0) RemoveFromHistory(FlatComboBoxCalledID, "mobileList", row);
        return true;
    });
    RzBmpButtonAddressFind =
        MakeFindButton(TabSheetCall, "RzBmpButtonAddressFind", {134, 9, 24, 22});
    RzBmpButtonSaveAddress =
        MakePictureButton(TabSheetCall, "RzBmpButtonSaveAddress", "contact-add", {160, 9, 30, 22});
    connect(RzBmpButtonSaveAddress, &QToolButton::clicked, this,
            &CallPanel::RzBmpButtonSaveAddressClick);
    auto* hintFrame = new QFrame(TabSheetCall);
    hintFrame->setObjectName("FlatPanelSipHint");
    hintFrame->setFrameShape(QFrame::StyledPanel);
    hintFrame->setGeometry(Scaled(QRect(5, 40, 185, 28)));
    FlatPanelSipHint = hintFrame;
    RzLabelSipHint = Make<QLabel>(hintFrame, "RzLabelSipHint", "SIP未注册", {4, 4, 177, 20});
    // Beside the talk time: shown while the call's audio is encrypted.
    RzImageSipLock = Make<QLabel>(hintFrame, "RzImageSipLock", "", {160, 4, 20, 20});
    RzImageSipLock->setPixmap(IconPixmap("padlock", Scaled(QSize(16, 16)), RzImageSipLock));
    RzImageSipLock->setAlignment(Qt::AlignCenter);
    RzImageSipLock->hide();

    // Three columns of keys: 1 2 3 / 4 5 6 / 7 8 9 / * 0 #.
    static constexpr const char* kKeyNames[] = {
        "RzBmpButtonNum0", "RzBmpButtonNum1", "RzBmpButtonNum2", "RzBmpButtonNum3",
        "RzBmpButtonNum4", "RzBmpButtonNum5", "RzBmpButtonNum6", "RzBmpButtonNum7",
        "RzBmpButtonNum8", "RzBmpButtonNum9", "RzBmpButtonNumX", "RzBmpButtonNumJ"};
    static constexpr int kColumns[] = {12, 72, 132};
    static constexpr int kRows[] = {80, 108, 136, 165};
    static constexpr int kLayout[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {kStarTag, 0, kHashTag}};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            int tag = kLayout[row][column];
            keys[tag] = Make<QToolButton>(TabSheetCall, kKeyNames[tag], KeyText(tag),
                                          {kColumns[column], kRows[row], 50, 23});
            connect(keys[tag], &QToolButton::clicked, this,
                    [this, tag] { RzBmpButtonNum0Click(tag); });
            OnKeyPress(keys[tag], [this](QKeyEvent* key) { return KeypadKey(key); });
        }
    }
    RzBmpButtonSipCall =
        MakePictureButton(TabSheetCall, "RzBmpButtonSipCall", "call", {11, 194, 60, 26});
    RzBmpButtonNumClear =
        MakePictureButton(TabSheetCall, "RzBmpButtonNumClear", "backspace", {76, 193, 36, 26});
    RzBmpButtonSipHang =
        MakePictureButton(TabSheetCall, "RzBmpButtonSipHang", "hangup", {116, 193, 66, 26});
    connect(RzBmpButtonSipCall, &QToolButton::clicked, this, &CallPanel::RzBmpButtonSipCallClick);
    // Enter on the focused call button or in the dial box dials, as it does on a dialog's
    // default button.
    // (The box hands typed keys to its text field directly, past any hook there.)
    for (QWidget* control :
         {static_cast<QWidget*>(RzBmpButtonSipCall), static_cast<QWidget*>(FlatComboBoxCalledID)})
        OnKeyPress(control, [this](QKeyEvent* key) { return DialOnEnter(key); });
    connect(RzBmpButtonNumClear, &QToolButton::clicked, this, &CallPanel::RzBmpButtonNumClearClick);
    connect(RzBmpButtonSipHang, &QToolButton::clicked, this, &CallPanel::RzBmpButtonSipHangClick);
    CreateVolumeSliders();
}

void CallPanel::CreateVolumeSliders() {
    auto slider = [this](const char* name, int y) {
        auto* bar = new QSlider(Qt::Horizontal, TabSheetCall);
        bar->setObjectName(name);
        bar->setRange(0, 65535);
        bar->setTickPosition(QSlider::NoTicks);
        bar->setGeometry(Scaled(QRect(58, y, 110, 26)));
        return bar;
    };
    auto picture = [this](const char* name, const char* icon, int y) {
        auto* label = Make<QLabel>(TabSheetCall, name, {34, y, 22, 26});
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(IconPixmap(icon, Scaled(QSize(18, 18)), label));
        return label;
    };
    RzTrackBarMicVolume = slider("RzTrackBarMicVolume", 230);
    RzTrackBarSndVolume = slider("RzTrackBarSndVolume", 256);
    Image3 = picture("Image3", "microphone", 230);
    Image4 = picture("Image4", "speaker", 256);
    connect(RzTrackBarMicVolume, &QSlider::valueChanged, this,
            &CallPanel::RzTrackBarMicVolumeChange);
    connect(RzTrackBarSndVolume, &QSlider::valueChanged, this,
            &CallPanel::RzTrackBarSndVolumeChange);
}

void CallPanel::SetVolumes(int micVolume, int sndVolume) {
    m_MicVolume = micVolume;
    m_SndVolume = sndVolume;
    for (QSlider* bar : {RzTrackBarMicVolume, RzTrackBarSndVolume})
        bar->blockSignals(true);
    RzTrackBarMicVolume->setValue(micVolume);
    RzTrackBarSndVolume->setValue(sndVolume);
    for (QSlider* bar : {RzTrackBarMicVolume, RzTrackBarSndVolume})
        bar->blockSignals(false);
}

void CallPanel::ApplyVolumes() {
    ApplyVolume(kSpeakers, m_SndVolume);
    ApplyVolume(kMicrophone, m_MicVolume);
}

void CallPanel::RzTrackBarMicVolumeChange(int position) {
    m_MicVolume = position;
    ApplyVolume(kMicrophone, m_MicVolume);
}

void CallPanel::RzTrackBarSndVolumeChange(int position) {
    m_SndVolume = position;
    ApplyVolume(kSpeakers, m_SndVolume);
}

// The system mixer sets the default devices; the engine sets the devices chosen by name.
void CallPanel::ApplyVolume(std::uint8_t line, int value) {
    if (engine_) engine_->sip_set_sound_volume(m_SndVolume, m_MicVolume);
    bool queued = false;
    {
        std::lock_guard lock(pendingVolumes_->mutex);
        auto [entry, added] = pendingVolumes_->values.insert_or_assign(
            line, static_cast<std::uint16_t>(std::clamp(value, 0, 65535)));
        queued = !added;
    }
    if (queued) return;  // the request already waiting takes the new value
    mixerThread_->Add([panel = this, guard = QPointer<QObject>(this), pending = pendingVolumes_,
                       mixer = mixer_, line] {
        std::uint16_t latest = 0;
        {
            std::lock_guard lock(pending->mutex);
            latest = pending->values.extract(line).mapped();
        }
        const MixerResult result = mixer(line, latest);
        OnWindowThread(guard, [panel, result] { panel->ReportMixerResult(result); });
    });
}

// A mixer without the line does nothing. One whose line cannot take a volume is reported
// once: a report per slider step would bury the user in message boxes while dragging.
void CallPanel::ReportMixerResult(MixerResult result) {
    if (mixerComplained_) return;
    if (result == MixerResult::NoControl) {
        mixerComplained_ = true;
        ShowMessageTitled("Talvoro", "GetLineInfo Error");
    } else if (result == MixerResult::Refused) {
        mixerComplained_ = true;
        ShowMessageTitled("Talvoro", "SetControlDetails Error");
    }
}

void CallPanel::ShowCallPages() {
    RzPageControlCall->setTabVisible(kCallPage, true);
    RzPageControlCall->setTabVisible(kConferencePage, true);
    RzPageControlCall->setTabVisible(kSmsPage, false);
    RzPageControlCall->setCurrentIndex(kCallPage);
}

void CallPanel::ShowSmsPage() {
    RzPageControlCall->setTabVisible(kCallPage, false);
    RzPageControlCall->setTabVisible(kConferencePage, false);
    RzPageControlCall->setTabVisible(kSmsPage, true);
    RzPageControlCall->setCurrentIndex(kSmsPage);
}

void CallPanel::SetSipHint(const QString& text) {
    Announce(RzLabelSipHint, text);
}

// The call button places a call, or answers one ringing in. Answering needs no
// registration: a call that rings in while the line shows down can still be taken.
void CallPanel::RzBmpButtonSipCallClick() {
    if (m_sipcallin) {
        AnswerCall();
        return;
    }
    if (!m_sipregok) {
        ShowMessage(LangText("main", "msg42"));
        return;
    }
    if (m_sipcallid >= 0) {
        SetSipHint("请先挂断上次呼叫");
        return;
    }
    const QString number = FlatComboBoxCalledID->currentText().trimmed();
    if (number.size() < kShortestNumber) {
        ShowMessage(LangText("main", "msg54"));
        return;
    }
    AddToHistory(FlatComboBoxCalledID, "mobileList");
    emit callsTypeChanged(3);
    m_sipcallid =
        engine_->sip_call(ClientState.account, number.toStdString(), ClientState.sipServer);
    if (m_sipcallid < 0) {
        SetSipHint("呼叫失败");
        return;
    }
    emit callLogged("CALLOUT", QString::fromStdString(ClientState.account), number);
}

// The engine's following "ended" or "failed" event resets the call flags and the timer.
void CallPanel::RzBmpButtonSipHangClick() {
    SetSipHint(LangText("sip", "SipHint09", "呼叫结束"));
    EndCall();
    m_sipcallid = -1;
}

// A call answered here is ended, not declined, even before the engine reports it
// connected: a decline no longer applies to it and would leave it talking.
void CallPanel::EndCall() {
    if (Ringing() && !answered_) {
        declined_ = true;
        engine_->sip_reject(m_sipcallid);
    } else {
        engine_->sip_terminate(m_sipcallid);
    }
}

bool CallPanel::Ringing() const {
    return m_sipcallin && !m_sipconnected;
}

void CallPanel::AnswerCall() {
    answered_ = true;
    engine_->sip_answer(m_sipcallid);
}

bool CallPanel::AnswerRingingCall() {
    if (!Ringing()) return false;
    AnswerCall();
    return true;
}

void CallPanel::DeclineRingingCall() {
    if (Ringing()) RzBmpButtonSipHangClick();
}

void CallPanel::OfferNumber(const QString& number) {
    ShowCallPages();
    FlatComboBoxCalledID->setEditText(number);
    // The box, not the call button: a Space typed next must not dial or answer a call.
    FlatComboBoxCalledID->setFocus(Qt::OtherFocusReason);
}

// During a call a key sends its tone; otherwise a digit key types into the number box.
void CallPanel::RzBmpButtonNum0Click(int tag) {
    keySound_.Play(ResourceFolder() / "keypress.wav");
    const QString key = KeyText(tag);
    if (m_sipconnected) {
        engine_->sip_send_dtmf(key[0].unicode(), -1, 0, 300);
    } else if (tag < kStarTag) {
        FlatComboBoxCalledID->setEditText(FlatComboBoxCalledID->currentText() + key);
    }
}

bool CallPanel::DialOnEnter(const QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // With Ctrl the key is the window's call shortcut.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
    RzBmpButtonSipCall->click();
    return true;
}

// A key typed while the keypad has the focus works as its button: digits, "*" and "#" as
// if pressed, Backspace as the clear button, Enter as the call button.
bool CallPanel::KeypadKey(const QKeyEvent* key) {
    if (DialOnEnter(key)) return true;
    if (key->key() == Qt::Key_Backspace) {
        RzBmpButtonNumClear->click();
        return true;
    }
    const QString typed = key->text();
    for (int tag = 0; tag <= kHashTag; ++tag)
        if (typed == KeyText(tag)) {
            keys[tag]->click();
            return true;
        }
    return false;
}

// Offers the number in the dial box to be kept as a contact; an empty box offers nothing.
void CallPanel::RzBmpButtonSaveAddressClick() {
    const QString number = FlatComboBoxCalledID->currentText();
    if (!number.isEmpty()) emit saveNumberRequested(number);
}

void CallPanel::RzBmpButtonNumClearClick() {
    keySound_.Play(ResourceFolder() / "keypressC.wav");
    QString text = FlatComboBoxCalledID->currentText();
    text.chop(1);
    FlatComboBoxCalledID->setEditText(text);
}

// Every second of a call: the talk time, once the engine says the call is connected, and
// the padlock while its audio is encrypted.
void CallPanel::TimerConnectedTimer() {
    if (engine_->sip_get_call_state() != kSipStateConnected) return;
    RzLabelSipHint->setText(
        "    " + QString::fromStdString(FormatDuration(engine_->sip_get_connect_duration())));
    const bool encrypted = engine_->CallEncrypted();
    RzImageSipLock->setToolTip(encrypted ? LangText("sip", "SipEncrypted") : QString());
    RzImageSipLock->setVisible(encrypted);
}

void CallPanel::ResetCall() {
    EndRinging(false);
    m_sipcallid = -1;
    m_sipcallin = false;
    m_sipconnected = false;
    answered_ = false;
    TimerConnected->stop();
    RzImageSipLock->hide();
}

// Told once per incoming call, when it stops ringing; a call that was never answered or
// declined here was missed.
void CallPanel::EndRinging(bool answered) {
    if (!Ringing()) return;
    emit ringingEnded(!answered && !answered_ && !declined_);
    declined_ = false;
}

void CallPanel::OnCallMessage(uint message, qintptr wParam, qintptr lParam) {
    switch (message) {
        case kSipIncoming: {
            m_sipcallid = static_cast<int>(lParam);
            const QString caller = CallerName(engine_->sip_get_caller());
            emit callLogged("CALLIN", caller, QString::fromStdString(ClientState.account));
            const QString text = LangText("sip", "SipHint03", "有电话呼入") + ":" + caller;
            SetSipHint(text);
            m_sipcallin = true;
            declined_ = false;
            answered_ = false;
            emit incomingCall(text, caller);
            break;
        }
        case kSipAnswered:
            EndRinging(true);
            m_sipcallid = static_cast<int>(lParam);
            SetSipHint(LangText("sip", "SipHint04", "对方摘机"));
            m_sipconnected = true;
            TimerConnected->start();
            break;
        case kSipProceeding:
            m_sipcallid = static_cast<int>(lParam);
            SetSipHint(LangText("sip", "SipHint05", "呼叫处理中"));
            TimerConnected->start();
            break;
        case kSipRinging:
            m_sipcallid = static_cast<int>(lParam);
            SetSipHint(LangText("sip", "SipHint07", "对方振铃"));
            TimerConnected->start();
            break;
        case kSipCallFailed:
            SetSipHint(FailureText(static_cast<int>(wParam)));
            ResetCall();
            break;
        case kSipCallEnded:
            SetSipHint(LangText("sip", "SipHint09", "呼叫结束"));
            ResetCall();
            break;
        default:
            break;
    }
}

}  // namespace talvoro
