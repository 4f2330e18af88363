// The main window and the desktop around it: second starts and call links, the desktop's
// notification of a ringing call, missed calls on the tray icon, and closing by the window
// manager.
#include <QCloseEvent>

#include "app/call_notification.h"
#include "app/instance_channel.h"
#include "app/main_window.h"
#include "contacts/database_statements.h"
#include "shell/language.h"
#include "telephony/call_panel.h"

namespace talvoro {

void TMain::AttachInstanceChannel(InstanceChannel* channel) {
    connect(channel, &InstanceChannel::showRequested, this, &TMain::ShowFromOutside);
    connect(channel, &InstanceChannel::numberOffered, this, &TMain::OfferNumber);
}

void TMain::ShowFromOutside() {
    if (showok) {
        MenuItem9Click();
        return;
    }
    // Still signing in: the login window is the one to bring forward.
    if (Login_Form && Login_Form->isVisible()) {
        Login_Form->setWindowState(Login_Form->windowState() & ~Qt::WindowMinimized);
        Login_Form->raise();
        Login_Form->activateWindow();
    }
}

void TMain::OfferNumber(const QString& number) {
    offeredNumber_ = number;
    if (!showok) return;
    MenuItem9Click();
    FillOfferedNumber();
}

void TMain::FillOfferedNumber() {
    if (offeredNumber_.isEmpty()) return;
    RzToolButtonCallClick(kCall);
    PanelCall->OfferNumber(offeredNumber_);
    offeredNumber_.clear();
}

void TMain::CreateCallNotification() {
    callNotification_ = new CallNotification(this);
    connect(PanelCall, &CallPanel::incomingCall, this, &TMain::AnnounceIncomingCall);
    connect(PanelCall, &CallPanel::ringingEnded, this, &TMain::RingingEnded);
    // An action that arrives after its call stopped ringing does nothing: it must not dial
    // the number in the dial box or end a later call.
    connect(callNotification_, &CallNotification::answerChosen, this, [this] {
        if (PanelCall->AnswerRingingCall()) MenuItem9Click();
    });
    connect(callNotification_, &CallNotification::declineChosen, PanelCall,
            &CallPanel::DeclineRingingCall);
    connect(callNotification_, &CallNotification::opened, this, &TMain::MenuItem9Click);
}

// The balloon tip always; the desktop's notification where a notification service runs.
void TMain::AnnounceIncomingCall(const QString& text, const QString& caller) {
    InfoBulle->Say(LangText("sip", "SipCaption", "Talvoro提示"), text, 5000, TInfoClick::icNone);
    const QString name = ContactNameOf(caller);
    callNotification_->Show(LangText("sip", "SipHint03"),
                            name.isEmpty() ? caller : name + "\n" + caller,
                            LangText("sip", "AnswerButton"), LangText("sip", "DeclineButton"));
}

// The name the phone book gives the number; empty when it has none.
QString TMain::ContactNameOf(const QString& number) const {
    if (!ADOConnection1 || number.isEmpty()) return {};
    SqlOutcome found = FindContactsByMobile(*ADOConnection1, number);
    return found.ok() && found.rows.next() ? ContactOfRow(found.rows).name : QString();
}

void TMain::RingingEnded(bool missed) {
    callNotification_->Withdraw();
    if (!missed) return;
    ++missedCalls_;
    ShowTrayHint();
}

// The window is on screen again: the user sees the call page for themselves.
void TMain::ClearMissedCalls() {
    missedCalls_ = 0;
    ShowTrayHint();
}

// Restored from minimised, the window is shown again without a show event.
void TMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible() && !isMinimized())
        ClearMissedCalls();
}

void TMain::ShowTrayHint() {
    if (!RzTrayIcon1) return;
    QString hint = LangText("main", "caption");
    if (missedCalls_ > 0) hint += "\n" + LangText("sip", "MissedCalls").arg(missedCalls_);
    RzTrayIcon1->setToolTip(hint);
}

// The window manager's close (Alt+F4, the title bar's button) asks as the "×" does; once
// the exit sequence has run, the window closes.
void TMain::closeEvent(QCloseEvent* event) {
    if (quitting_) return event->accept();
    event->ignore();
    AppExit();
}

}  // namespace talvoro
