/*
 * Runs the real server as a child process, learns its port from what it prints, then talks to it
 * over HTTP. Exchange encodes attributes with RequestMessage, posts them with PostBody and decodes
 * the answer with ParseReply.
 */
#include "support/platform_process.h"

#include <httplib.h>

#include <sys/prctl.h>
#include <QRegularExpression>

#include <csignal>

#include "protocol/codec.h"
#include "protocol/request.h"

namespace talvoro::test {

QString PlatformProgram() {
    return QString(TALVORO_BIN_DIR) + "/talvoro-platformd";
}

PlatformProcess::PlatformProcess(const std::filesystem::path& database,
                                 const QStringList& extraArguments) {
    // Only stderr is forwarded to the test's own; stdout stays readable so the listening line can
    // be parsed.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server goes with the test, even when the test dies without cleaning up.
    process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Port 0 lets the server pick a free port; the database path comes last, after any extra
    // arguments.
    process_.start(PlatformProgram(), QStringList{"--port", "0"} + extraArguments +
                                          QStringList{QString::fromStdString(database.string())});
    if (!process_.waitForStarted(10000)) return;
    const QRegularExpression listening("listening on (https?)://127\\.0\\.0\\.1:(\\d+)");
    const QRegularExpression ca("CA certificate (\\S+)");
    QByteArray output;
    // The whole output so far is matched again after each read, since the line may arrive split;
    // if it never comes, port_ stays 0 and listening() is false.
    while (process_.waitForReadyRead(10000)) {
        output += process_.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            scheme_ = match.captured(1).toStdString();
            port_ = match.captured(2).toInt();
            // The CA line is found only if it was printed by the time the listening line was;
            // otherwise caFile_ is empty.
            caFile_ = ca.match(QString::fromUtf8(output)).captured(1).toStdString();
            return;
        }
    }
}

PlatformProcess::~PlatformProcess() {
    Stop();
}

int PlatformProcess::Stop() {
    // Already stopped: the last exit code is returned without signalling.
    if (process_.state() == QProcess::NotRunning) return process_.exitCode();
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (process_.waitForFinished(10000)) {
        // A crash counts as -1, like a kill.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    Kill();
    return -1;
}

void PlatformProcess::Kill() {
    process_.kill();
    process_.waitForFinished(10000);
}

HttpResult PostBody(int port, const std::string& body, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const auto result = client.Post(path.c_str(), body, "application/octet-stream");
    // No answer at all, such as a failed connection or the 10-s read timeout, yields status 0.
    if (!result) return {};
    return HttpResult{result->status, result->body};
}

std::string RequestMessage(std::uint8_t command, const Attributes& attributes) {
    std::vector<WireAttribute> wire;
    for (const auto& [name, value] : attributes) {
        wire.push_back({AttrTypeOf(name), EncodeRequestValue(name, value)});
    }
    const auto message = EncodeMessage(command, wire);
    return message ? std::string(message->begin(), message->end()) : std::string();
}

std::string PlatformReply::Value(const std::string& name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return value;
    }
    // A missing name reads as "<absent>", which differs from an empty value.
    return "<absent>";
}

PlatformReply ParseReply(const std::string& body) {
    const auto message = DecodeMessage(AsBytes(body));
    // Anything but a message whose first attribute is the status gives code -1.
    if (!message || message->attributes.empty() ||
        message->attributes.front().typeno != kReplayStatusType) {
        return {};
    }
    PlatformReply reply;
    // The code is read from the raw body, and the status attribute is left out of the named list.
    reply.code = ReadAttrInt(AsBytes(body), kAttributesOffset, kReplayStatusType,
                             static_cast<int>(body.size()));
    for (const auto& attribute : message->attributes) {
        if (attribute.typeno == kReplayStatusType) continue;
        reply.attributes.emplace_back(std::string(AttrNameOf(attribute.typeno)),
                                      DecodeResponseText(attribute.typeno, attribute.value));
    }
    return reply;
}

PlatformReply Exchange(int port, std::uint8_t command, const Attributes& attributes) {
    const HttpResult result = PostBody(port, RequestMessage(command, attributes));
    // A non-200 status or no answer gives code -1 without decoding.
    return result.status == 200 ? ParseReply(result.body) : PlatformReply{};
}

}  // namespace talvoro::test
