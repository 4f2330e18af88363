#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <chrono>

class QLocalSocket;

namespace talvoro {

// The running client's end of the single-instance guard: an owner-only local socket beside
// the lock. A second start sends one line, a call link or nothing (show the window), reads
// "ok" back and ends. Only processes of the same user are heard.
class InstanceChannel : public QObject {
    Q_OBJECT

  public:
    explicit InstanceChannel(QObject* parent = nullptr);

    // Listens on `path`, replacing a socket a former holder of the lock left behind; only
    // the holder of the lock may call this.
    bool Listen(const QString& path);
    QString errorString() const { return server_.errorString(); }

  signals:
    // A plain second start: the window is wanted.
    void showRequested();
    // A call link with a dialable number.
    void numberOffered(const QString& number);

  private:
    void Accept();
    void Read(QLocalSocket* socket);
    void Answer(QLocalSocket* socket, const QByteArray& line);

    QLocalServer server_;
};

// Hands `line` (a call link, or empty) to the client listening on `path`, waiting up to
// `patience` for it to listen, as it may still be starting. True once it confirmed.
bool HandOver(const QString& path, const QByteArray& line, std::chrono::milliseconds patience);

}  // namespace talvoro
