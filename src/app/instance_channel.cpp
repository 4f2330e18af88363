#include "app/instance_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "app/call_link.h"

namespace talvoro {
namespace {

constexpr qsizetype kLongestLine = 1024;
constexpr int kReadTimeoutMs = 5000;
const QByteArray kAccepted = "ok\n";
const QByteArray kRefused = "refused\n";

// Whether the process at the other end is this user's. Another user's client never gets
// through an owner-only socket, but root could; and a socket in a folder that others can
// write may be another user's listener.
bool SameUser(const QLocalSocket* socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                        &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceChannel::Accept);
}

bool InstanceChannel::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    return server_.listen(path);
}

void InstanceChannel::Accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(socket)) {
            socket->abort();
            continue;
        }
        // A peer that never finishes its line is dropped rather than kept open for ever.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        Read(socket);
    }
}

void InstanceChannel::Read(QLocalSocket* socket) {
    if (socket->canReadLine()) return Answer(socket, socket->readLine(kLongestLine + 1));
    if (socket->bytesAvailable() > kLongestLine) socket->abort();
}

void InstanceChannel::Answer(QLocalSocket* socket, const QByteArray& line) {
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const QByteArray request = line.trimmed();
    const auto number = DialableNumber(request.toStdString());
    socket->write(request.isEmpty() || number ? kAccepted : kRefused);
    socket->disconnectFromServer();
    if (request.isEmpty())
        emit showRequested();
    else if (number)
        emit numberOffered(QString::fromStdString(*number));
}

bool HandOver(const QString& path, const QByteArray& line, std::chrono::milliseconds patience) {
    QDeadlineTimer deadline(patience);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(
                static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
    // A link is for this user's client alone.
    if (!SameUser(&socket)) return false;
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(kReadTimeoutMs)) return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kReadTimeoutMs))
        answer += socket.readAll();
    return answer == kAccepted;
}

}  // namespace talvoro
