/*
 * Runs a far-end program as a child process and talks to it line by line. Commands go to its
 * standard input, its standard output builds up in log_, and Expect reads that log forward from
 * cursor_. The destructor asks the child to quit and kills it if it does not end. The free helpers
 * run the network lab's tool and other commands, and read the lab's environment.
 */
#include "support/far_end.h"

#include <QDeadlineTimer>
#include <cstdlib>

namespace talvoro::test {

FarEnd::FarEnd(const std::string& namespaceName, const std::string& user, const std::string& server,
               const QProcessEnvironment& environment, Mode mode) {
    QStringList arguments{QString::fromStdString(user), QString::fromStdString(server)};
    if (mode == kAnswer) arguments << "--answer";
    const QString program = TALVORO_BIN_DIR "/talvoro-far-end";
    // With a namespace, the program runs through "ip netns exec NAME", so it sees that namespace's
    // network while its arguments stay the same.
    if (namespaceName.empty())
        Start(program, arguments, environment);
    else
        Start("ip",
              QStringList{"netns", "exec", QString::fromStdString(namespaceName), program} +
                  arguments,
              environment);
}

FarEnd::FarEnd(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment) {
    Start(TALVORO_BIN_DIR "/" + program, arguments, environment);
}

void FarEnd::Start(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    // Standard error goes straight to this process's, while standard output stays readable for
    // Expect.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    process_.waitForStarted();
}

FarEnd::~FarEnd() {
    if (process_.state() == QProcess::NotRunning) return;
    // Standard input is closed after the quit command as well, since the end of input also stops
    // the far end. The second wait collects a killed process.
    Send("quit");
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
}

std::optional<std::string> FarEnd::Expect(const std::string& prefix,
                                          std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        // Each complete line is consumed whether it matches or not, so a later Expect only sees
        // lines after the match. A line still missing its newline waits for the rest.
        for (size_t end; (end = log_.find('\n', cursor_)) != std::string::npos;) {
            std::string line = log_.substr(cursor_, end - cursor_);
            cursor_ = end + 1;
            // A prefix match: "answered" matches "answered 3".
            if (line.rfind(prefix, 0) == 0) return line;
        }
        // Lines already read are checked before giving up, so a line the child printed before
        // ending is still found once read.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return {};
        // Waits at most 100 ms per round, so the deadline and the child's end are checked at least
        // that often.
        process_.waitForReadyRead(
            static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
        log_ += process_.readAllStandardOutput().toStdString();
    }
}

void FarEnd::Send(const std::string& command) {
    process_.write(QByteArray::fromStdString(command + "\n"));
    process_.waitForBytesWritten(1000);
}

bool SetLabMediaLoss(int percent) {
    const char* dir = std::getenv("NETLAB_DIR");
    QProcess loss;
    loss.start(TALVORO_SOURCE_DIR "/tools/netlab/netlab",
               {"loss", "-d", dir ? dir : "", QString::number(percent)});
    return loss.waitForFinished(10000) && loss.exitStatus() == QProcess::NormalExit &&
           loss.exitCode() == 0;
}

std::string Lab(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool RunCommand(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // True only for a normal exit with code 0 within 30 s; a timeout or crash gives false.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace talvoro::test
