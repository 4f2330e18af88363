/*
 * Shows a ringing call as a desktop notification over D-Bus and turns clicks on it into signals.
 * Show connects on first use, sends Notify asynchronously and keeps the returned id in id_, which
 * ActionInvoked and NotificationClosed are matched against. request_ numbers each Show, and
 * Withdraw raises it too, so a late reply is closed instead of kept.
 */
#include "app/call_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QVariantMap>

namespace talvoro {
namespace {

const QString kService = "org.freedesktop.Notifications";
const QString kPath = "/org/freedesktop/Notifications";
const QString kInterface = "org.freedesktop.Notifications";
const QString kAnswer = "answer";
const QString kDecline = "decline";
const QString kDefault = "default";    // a click on the notification itself
constexpr uchar kCriticalUrgency = 2;  // stays until withdrawn

// The session bus's address: the one the session announces, else the per-user bus in the
// runtime folder where one runs; empty without a session bus.
QString SessionBusAddress() {
    const QString announced = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!announced.isEmpty()) return announced;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + "/bus";
    // Example: with no DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR=/run/user/1000 holding a bus
    // socket, the result is unix:path=/run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo(socket).exists() ? "unix:path=" + socket : QString();
}

// Notification servers read the body as markup: a caller's text is shown as written.
QString EscapeMarkup(QString text) {
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

}  // namespace

CallNotification::CallNotification(QObject* parent)
    : QObject(parent),
      connectionName_(QString("talvoro-notifications-%1").arg(reinterpret_cast<quintptr>(this))) {}

CallNotification::~CallNotification() {
    if (connected_) QDBusConnection::disconnectFromBus(connectionName_);
}

bool CallNotification::Connect() {
    // connected_ is set even when the connection fails, so the bus is dialled only once and the
    // destructor still releases the name.
    if (connected_) return QDBusConnection(connectionName_).isConnected();
    const QString address = SessionBusAddress();
    if (address.isEmpty()) return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    connected_ = true;
    if (!bus.isConnected()) return false;
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this,
                SLOT(OnClosed(uint, uint)));
    return true;
}

void CallNotification::Show(const QString& title, const QString& body, const QString& answerText,
                            const QString& declineText) {
    if (!Connect()) return;
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    const QVariantMap hints{{"urgency", QVariant::fromValue(kCriticalUrgency)},
                            {"category", "call.incoming"},
                            {"desktop-entry", "talvoro"}};
    // Argument order follows Notify: application name, id to replace (0 for a new one), icon,
    // summary, body, action key and label pairs, hints, and a timeout of 0, meaning no expiry.
    notify << QString("Talvoro") << id_ << QString("talvoro") << title << EscapeMarkup(body)
           << QStringList{kDefault, title, kAnswer, answerText, kDecline, declineText} << hints
           << 0;
    const quint64 request = ++request_;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) return;
                // A reply to an older Show, or one overtaken by Withdraw, closes its notification
                // at once so none is left orphaned.
                if (request == request_)
                    id_ = reply.value();
                else
                    Close(reply.value());
            });
}

void CallNotification::Withdraw() {
    ++request_;
    // Raising request_ first also covers a Show still awaiting its reply; that notification is
    // closed when the reply arrives.
    if (id_ == 0) return;
    Close(id_);
    id_ = 0;
}

void CallNotification::Close(uint id) {
    QDBusMessage close =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    close << id;
    QDBusConnection(connectionName_).asyncCall(close);
}

void CallNotification::OnActionInvoked(uint id, const QString& action) {
    // The service signals for every notification; only the one on screen counts.
    if (id == 0 || id != id_) return;
    if (action == kAnswer) emit answerChosen();
    if (action == kDecline) emit declineChosen();
    if (action == kDefault) emit opened();
}

// Dismissed by the user or by the server: nothing left to withdraw.
void CallNotification::OnClosed(uint id, uint) {
    if (id == id_) id_ = 0;
}

}  // namespace talvoro
