// SIP registration, the call history rows and the engine's events as the main window
// shows them; the call events themselves belong to the call panel.
#include <malloc.h>

#include <QDateTime>
#include <QEvent>

#include "app/main_window.h"
#include "contacts/database_statements.h"
#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/text_helpers.h"
#include "shell/design_scale.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/set_form.h"
#include "telephony/call_panel.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

constexpr QColor kOnline(0, 128, 0);
constexpr QColor kOffline(255, 0, 0);

}  // namespace

// Waits for the engine library when its background load has not finished yet. A library
// that cannot be loaded is reported once; the rest of the client goes on without calls.
// A new engine takes the sound settings.
void TMain::StartEngine() {
    if (engine_->Load()) {
        if (engine_->IsStarted()) return;
        engine_->sip_init("sipphone", 0, 11);
        ApplySoundSettings();
    } else if (!engineMissingReported_) {
        engineMissingReported_ = true;
        ReportSipEngineMissing();
    }
}

// The engine itself starts with the first registration: until then it has nothing to do.
void TMain::EngineLoaded() {
    if (registerWhenLoaded_) {
        registerWhenLoaded_ = false;
        RegisterSip();
    }
    ReleaseFreedMemory();
}

// Loading the engine's libraries, and a balloon tip's slide (it resizes its window every
// 10 ms), leave about half a megabyte of freed heap that the allocator would otherwise keep
// for the life of the program.
void TMain::ReleaseFreedMemory() {
    malloc_trim(0);
}

void TMain::RegisterSip() {
    StartEngine();
    if (ClientState.sipServer.empty()) ClientState.sipServer = FallbackSipServer();
    engine_->sip_register(ClientState.account, ClientState.password, ClientState.sipServer, 3600);
}

void TMain::TimerSipRegisterTimer() {
    if (ClientState.signedIn && !PanelCall->m_sipregok) RegisterSip();
}

void TMain::InsertCallLog(const QString& calltype, const QString& caller, const QString& called) {
    SqlOutcome outcome = LogCall(*ADOConnection1, calltype, caller.trimmed(), called.trimmed(),
                                 QDateTime::currentDateTime());
    if (outcome.ok()) return;
    const QString failure = LangText("sip", "CallLogFailed");
    if (callLogComplained_) return SetSipHint(failure);
    callLogComplained_ = true;
    ShowMessage(failure + "\n" + outcome.error.text());
}

// Without the engine library the client still signs in and serves every other page; the
// status line and one message say why calls are unavailable.
void TMain::ReportSipEngineMissing() {
    const QString text = LangText("sip", "SipEngineMissing");
    SetSipHint(text);
    ShowMessage(text + "\n" + QString::fromStdString(engine_->LoadError()));
}

void TMain::SetSipHint(const QString& text) {
    PanelCall->SetSipHint(text);
}

// While a call is under way the status line follows the call (the caller ringing in, the
// talk time) and the banner alone shows the line.
void TMain::SetLineHint(const QString& text) {
    if (PanelCall->m_sipcallid < 0) SetSipHint(text);
}

void TMain::ShowSipStatus() {
    RzLabelUser->setText(QString::fromStdString(ClientState.account));
    RzLabelUser->adjustSize();
    QString level =
        QString::fromStdString(UserLevelName(ClientState.userType, ClientState.language));
    RzLabelUserType->setText(level.isEmpty() ? QString() : "(" + level + ")");
    RzLabelUserType->adjustSize();
    RzLabel3->move(RzLabelUser->geometry().right() + Scaled(5), RzLabel3->y());
    const bool registered = PanelCall->m_sipregok;
    RzLabel3->setText(registered ? LangText("main", "lab3") : LangText("main", "lab2"));
    ColourSipStatus(registered ? kOnline : kOffline);
    RzLabel3->adjustSize();
}

void TMain::ColourSipStatus(const QColor& colour) {
    QPalette pal = RzLabel3->palette();
    pal.setColor(QPalette::WindowText, colour);
    RzLabel3->setPalette(pal);
}

// The status label turns red under the mouse and takes its status colour back after.
bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RzLabel3 && event->type() == QEvent::Enter) ColourSipStatus(kOffline);
    if (watched == RzLabel3 && event->type() == QEvent::Leave)
        ColourSipStatus(PanelCall->m_sipregok ? kOnline : kOffline);
    return QWidget::eventFilter(watched, event);
}

void TMain::OnSipMessage(uint message, qintptr wParam, qintptr lParam) {
    switch (message) {
        case kSipRegistered:
            // Each refresh of the registration reports it again; only a change is shown.
            if (PanelCall->m_sipregok) return;
            PanelCall->m_sipregok = true;
            ShowSipStatus();
            SetLineHint(LangText("sip", "SipHint01", "SIP注册成功"));
            break;
        case kSipRegFailed:
            // A line lost during a call (its server gone, the cable pulled) leaves the call to
            // the engine, which reports how it ends; until then the panel keeps its id, so
            // that the call can still be answered and is not taken for over.
            PanelCall->m_sipregok = false;
            ShowSipStatus();
            SetLineHint(wParam == kSipUntrustedServer
                            ? LangText("sip", "SipCertInvalid", "SIP服务器证书无效")
                            : LangText("sip", "SipHint02", "SIP注册失败"));
            break;
        case kSipSoundMissing:
            ReportMissingSoundDevices(static_cast<int>(wParam), ReadSoundOptions());
            break;
        default:
            PanelCall->OnCallMessage(message, wParam, lParam);
    }
}

}  // namespace talvoro
