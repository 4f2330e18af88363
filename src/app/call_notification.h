#pragma once

#include <QObject>
#include <QString>

namespace talvoro {

// The desktop's notification of a ringing call (org.freedesktop.Notifications on the
// session bus), with "answer" and "decline" actions; a click on it asks for the window.
// Without a session bus or a notification service nothing is shown and nothing fails. The
// bus is reached only when the first call rings, on a connection of its own.
class CallNotification : public QObject {
    Q_OBJECT

  public:
    explicit CallNotification(QObject* parent = nullptr);
    ~CallNotification() override;

    // Replaces the notification shown so far, if any.
    void Show(const QString& title, const QString& body, const QString& answerText,
              const QString& declineText);
    // Withdraws it; a notification still being raised is withdrawn once it is up.
    void Withdraw();

  signals:
    void answerChosen();
    void declineChosen();
    // The notification itself was clicked.
    void opened();

  private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

  private:
    bool Connect();
    void Close(uint id);

    QString connectionName_;
    bool connected_ = false;
    uint id_ = 0;          // the notification on screen; 0 for none
    quint64 request_ = 0;  // counts Show calls, so a late answer to an old one is closed
};

}  // namespace talvoro
