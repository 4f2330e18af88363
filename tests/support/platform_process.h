#pragma once

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A real talvoro-platformd on a free loopback port, for the tests that talk to it over HTTP.
namespace talvoro::test {

class PlatformProcess {
  public:
    // Starts the server on `database` with `extraArguments`; waits until it listens.
    explicit PlatformProcess(const std::filesystem::path& database,
                             const QStringList& extraArguments = {});
    ~PlatformProcess();
    PlatformProcess(const PlatformProcess&) = delete;
    PlatformProcess& operator=(const PlatformProcess&) = delete;

    bool listening() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    // The CA certificate a server started with --tls-self-signed printed; empty otherwise.
    const std::string& caFile() const { return caFile_; }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

    // SIGTERM, then waits; the exit code, or -1 when it had to be killed.
    int Stop();
    // SIGKILL: no chance to close anything.
    void Kill();

  private:
    QProcess process_;
    int port_ = 0;
    std::string scheme_ = "http";
    std::string caFile_;
};

// The path of the built server.
QString PlatformProgram();

struct HttpResult {
    int status = 0;  // 0: no HTTP answer at all
    std::string body;
};

HttpResult PostBody(int port, const std::string& body, const std::string& path = "/");

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A request message with UTF-8 values, encoded as the client encodes them.
std::string RequestMessage(std::uint8_t command, const Attributes& attributes);

// The answer to one request: its result code and text attributes by name (UTF-8); code -1
// when the body is not a message.
struct PlatformReply {
    int code = -1;
    Attributes attributes;
    std::string Value(const std::string& name) const;
};

PlatformReply ParseReply(const std::string& body);
PlatformReply Exchange(int port, std::uint8_t command, const Attributes& attributes);

}  // namespace talvoro::test
