#pragma once

#include <QObject>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "telephony/sip_engine.h"

// What the SIP tests share: free loopback ports, sipp lines and the engine's event log.
namespace talvoro::test {

using namespace std::chrono_literals;

// Events may take long on a loaded machine; waits end early when the event comes.
inline constexpr std::chrono::milliseconds kSipWait = 20s;

// The first of count consecutive ports on 127.0.0.1, each free for UDP and TCP and kept for
// this process until it ends: no other test process hands them out meanwhile, and the kernel
// never gives them to a socket bound to port 0. For programs that cannot be handed a bound
// socket (sipp, the engine's SIP port).
int ReservePorts(int count);
// One such port.
int FreeUdpPort();

// A folder of the sipp scenarios of the local SIP line.
std::filesystem::path SipScenario(const std::string& name);

// Values some scenarios need in place before sipp reads them: "@STATUS@" → "420 ...".
using ScenarioValues = std::vector<std::pair<std::string, std::string>>;

// One sipp run of a scenario on 127.0.0.1, on a reserved port (or the one given), its media
// on reserved ports too; ended with SIGTERM when still running at destruction.
class Sipp {
  public:
    Sipp(const std::string& scenario, const std::vector<std::string>& arguments, int port = 0,
         const ScenarioValues& values = {});
    ~Sipp();
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits for sipp to end; true when every call of the scenario went as written.
    bool Succeeded(std::chrono::milliseconds timeout = kSipWait);
    // What the scenario's <log> actions wrote.
    std::string ActionLog() const;
    // sipp's screen and error trace, for a failure message.
    std::string Log() const;
    // Every message sipp sent and received, as its message trace has them.
    std::string Messages() const;

  private:
    TempDir dir_;
    int port_;
    QProcess process_;
};

// A far end calling the engine at enginePort as user 1001 from `from` (a From header value
// without tag); once answered it hangs up by itself after holdMs.
std::unique_ptr<Sipp> CallFrom(const std::string& from, int enginePort, int holdMs);

// One message of a sipp message trace.
struct TracedSipMessage {
    std::chrono::system_clock::time_point at;
    bool sent = false;
    std::string text;
};

// Reads a sipp message trace (-trace_msg).
std::vector<TracedSipMessage> ParseSippMessages(const std::string& trace);

// The messages of a trace that went in the given direction, start with startLine and
// carry every one of the given header lines.
std::vector<TracedSipMessage> FindSipMessages(const std::vector<TracedSipMessage>& messages,
                                              bool sent, const std::string& startLine,
                                              const std::vector<std::string>& headers = {});

// The local SIP line of tools/sip (kamailio in front of sipp lines) in a folder of its own,
// REGISTER needing the password given; started at construction, stopped at destruction.
class LocalSipLine {
  public:
    // The script, tools/sip/sip-line.
    static QString Script();

    explicit LocalSipLine(const QString& password = "secret");
    ~LocalSipLine();
    LocalSipLine(const LocalSipLine&) = delete;
    LocalSipLine& operator=(const LocalSipLine&) = delete;

    void Stop();
    // Starts the line again on the ports it had.
    void Restart();

    // The proxy over UDP ("127.0.0.1:PORT"), TCP ("localhost:PORT;transport=tcp") and TLS
    // ("sips:localhost:PORT+1"); empty when the line did not start (error() says why).
    const std::string& address() const { return address_; }
    std::string tcpAddress() const;
    const std::string& tlsAddress() const { return tlsAddress_; }
    // The authority that signed the TLS server's certificate.
    std::string caFile() const;
    const std::string& error() const { return error_; }
    QString Dir() const;

  private:
    void Start(const QStringList& options);

    TempDir dir_;
    QString password_;
    std::string address_;
    std::string tlsAddress_;
    std::string error_;
};

struct SipEvent {
    uint message = 0;
    qintptr wParam = 0;
    qintptr lParam = 0;
};

// Records engineMessage and lets a test wait for the events in the order they must come.
class SipEventLog : public QObject {
  public:
    explicit SipEventLog(SipEngine& engine);

    // The next event with this message after the last one returned; runs the event loop
    // until it comes or the time is up.
    std::optional<SipEvent> Next(uint message, std::chrono::milliseconds timeout = kSipWait);
    // Every event so far, as "0x4ca(0,1) 0x4cb(0,1)" for failure messages.
    std::string Describe() const;
    const std::vector<SipEvent>& events() const { return events_; }
    // True while every event so far arrived on the thread that owns the log.
    bool AllOnOwnThread() const { return allOnOwnThread_; }

  private:
    std::vector<SipEvent> events_;
    size_t cursor_ = 0;
    bool allOnOwnThread_ = true;
};

}  // namespace talvoro::test
