#include "support/sip_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/folders.h"

namespace talvoro::test {

namespace {

// Below the kernel's ephemeral ports (32768 and up) and the local SIP line's (20000..31999).
constexpr int kFirstReservedPort = 10000;
constexpr int kReservedPorts = 10000;

// One lock file per port, shared by every test process of this user and by the SIP line. The
// folder sits in the shared temporary folder, so one that another user made or left open
// (whose links could lead the locks onto the user's files) is refused.
std::filesystem::path PortLockDir() {
    const char* tmp = std::getenv("TMPDIR");
    const auto dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                     ("talvoro-ports-" + std::to_string(getuid()));
    mkdir(dir.c_str(), 0700);
    if (!IsPrivateFolder(dir))
        throw std::runtime_error(dir.string() + " is not a private folder of this user's");
    return dir;
}

// The port's lock file, locked; -1 when another process holds it.
int LockPort(const std::filesystem::path& dir, int port) {
    const int fd =
        open((dir / std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    close(fd);
    return -1;
}

// Whether a socket of this type can bind the port on 127.0.0.1 now (nobody else has it).
bool Bindable(int type, int port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound;
}

// Locks ports first .. first+count-1 when all are free, else none.
bool Reserve(const std::filesystem::path& dir, int first, int count) {
    std::vector<int> locks;
    for (int port = first; port < first + count; ++port) {
        const int fd = LockPort(dir, port);
        if (fd >= 0) locks.push_back(fd);
        if (fd < 0 || !Bindable(SOCK_DGRAM, port) || !Bindable(SOCK_STREAM, port)) {
            for (const int lock : locks)
                close(lock);
            return false;
        }
    }
    return true;  // the locks stay open, and held, until the process ends
}

// Whether a UDP socket of this machine is bound to the port, on 127.0.0.1 or every address:
// read from the kernel's table, which, unlike a test bind, cannot take the port away.
bool UdpPortBound(int port) {
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        fields >> slot >> local;
        const bool anyOrLoopback =
            local.rfind("0100007F:", 0) == 0 || local.rfind("00000000:", 0) == 0;
        if (anyOrLoopback && local.size() == 13 && local.compare(8, 5, wanted) == 0) return true;
    }
    return false;
}

}  // namespace

int ReservePorts(int count) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const auto dir = PortLockDir();
    // Each process starts its search somewhere else, so side by side they rarely meet.
    std::mt19937 random(std::random_device{}());
    const int start = std::uniform_int_distribution<int>(0, kReservedPorts - 1)(random);
    for (int i = 0; i < kReservedPorts; ++i) {
        const int first = kFirstReservedPort + (start + i) % (kReservedPorts - count + 1);
        if (Reserve(dir, first, count)) return first;
    }
    return 0;
}

int FreeUdpPort() {
    return ReservePorts(1);
}

std::filesystem::path SipScenario(const std::string& name) {
    return std::filesystem::path(TALVORO_SOURCE_DIR) / "tools/sip/scenarios" / (name + ".xml");
}

// sipp binds its audio on the media port and its video two above.
constexpr int kSippMediaPorts = 3;

Sipp::Sipp(const std::string& scenario, const std::vector<std::string>& arguments, int port,
           const ScenarioValues& values)
    : port_(port > 0 ? port : FreeUdpPort()) {
    std::string text = ReadFileBytes(SipScenario(scenario));
    for (const auto& [name, value] : values)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), value);
    const auto scenarioFile = dir_.path() / "scenario.xml";
    WriteFileBytes(scenarioFile, text);
    QStringList args{"-sf",
                     QString::fromStdString(scenarioFile.string()),
                     "-i",
                     "127.0.0.1",
                     "-p",
                     QString::number(port_),
                     "-mp",
                     QString::number(ReservePorts(kSippMediaPorts)),
                     "-m",
                     "1",
                     "-nostdin",
                     "-trace_err",
                     "-error_file",
                     QString::fromStdString((dir_.path() / "errors.log").string()),
                     "-trace_msg",
                     "-message_file",
                     QString::fromStdString((dir_.path() / "messages.log").string()),
                     "-trace_logs",
                     "-log_file",
                     QString::fromStdString((dir_.path() / "actions.log").string())};
    for (const auto& argument : arguments)
        args << QString::fromStdString(argument);
    process_.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(QString::fromStdString((dir_.path() / "screen.log").string()));
    process_.start("sipp", args);
    // A request sent before sipp listens meets a closed port, and the engine gives up on it.
    const QDeadlineTimer deadline(kSipWait);
    if (!process_.waitForStarted()) return;
    while (!UdpPortBound(port_) && process_.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(10);
}

std::unique_ptr<Sipp> CallFrom(const std::string& from, int enginePort, int holdMs) {
    return std::make_unique<Sipp>(
        "call",
        std::vector<std::string>{"-key", "from", from, "-key", "rtp_port",
                                 std::to_string(FreeUdpPort()), "-s", "1001",
                                 "127.0.0.1:" + std::to_string(enginePort)},
        0, ScenarioValues{{"@HOLD_MS@", std::to_string(holdMs)}});
}

Sipp::~Sipp() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
}

bool Sipp::Succeeded(std::chrono::milliseconds timeout) {
    if (process_.state() != QProcess::NotRunning &&
        !process_.waitForFinished(static_cast<int>(timeout.count())))
        return false;
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

std::string Sipp::ActionLog() const {
    return ReadFileBytes(dir_.path() / "actions.log");
}

std::string Sipp::Log() const {
    const std::string screen = ReadFileBytes(dir_.path() / "screen.log");
    const size_t tail = screen.size() > 2000 ? screen.size() - 2000 : 0;
    return ReadFileBytes(dir_.path() / "errors.log") + screen.substr(tail);
}

std::string Sipp::Messages() const {
    return ReadFileBytes(dir_.path() / "messages.log");
}

// Each message follows a line of dashes with the local time ("2026-12-13 08:10:14.735613")
// and a line saying whether it was sent or received.
std::vector<TracedSipMessage> ParseSippMessages(const std::string& trace) {
    static const std::regex kHeading(
        R"(-{10,} (\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{6})\n[^\n]*(sent|received)[^\n]*\n)");
    std::vector<TracedSipMessage> out;
    for (std::sregex_iterator it(trace.begin(), trace.end(), kHeading), end; it != end; ++it) {
        const std::smatch& m = *it;
        std::tm time{};
        time.tm_year = std::stoi(m[1]) - 1900;
        time.tm_mon = std::stoi(m[2]) - 1;
        time.tm_mday = std::stoi(m[3]);
        time.tm_hour = std::stoi(m[4]);
        time.tm_min = std::stoi(m[5]);
        time.tm_sec = std::stoi(m[6]);
        time.tm_isdst = -1;
        TracedSipMessage message;
        message.at = std::chrono::system_clock::from_time_t(std::mktime(&time)) +
                     std::chrono::microseconds(std::stoi(m[7]));
        message.sent = m[8] == "sent";
        const size_t start = m.position(0) + m.length(0);
        const size_t stop = trace.find("\n-----------", start);
        message.text = trace.substr(start, stop == std::string::npos ? stop : stop - start);
        message.text.erase(0, message.text.find_first_not_of('\n'));
        out.push_back(std::move(message));
    }
    return out;
}

std::vector<TracedSipMessage> FindSipMessages(const std::vector<TracedSipMessage>& messages,
                                              bool sent, const std::string& startLine,
                                              const std::vector<std::string>& headers) {
    std::vector<TracedSipMessage> out;
    for (const auto& message : messages) {
        if (message.sent != sent || message.text.rfind(startLine, 0) != 0) continue;
        const bool all = std::all_of(headers.begin(), headers.end(), [&](const std::string& h) {
            return message.text.find("\n" + h + "\r\n") != std::string::npos ||
                   message.text.find("\n" + h + "\n") != std::string::npos;
        });
        if (all) out.push_back(message);
    }
    return out;
}

SipEventLog::SipEventLog(SipEngine& engine) {
    connect(&engine, &SipEngine::engineMessage, this,
            [this](uint message, qintptr wParam, qintptr lParam) {
                if (QThread::currentThread() != thread()) allOnOwnThread_ = false;
                events_.push_back({message, wParam, lParam});
            });
}

std::optional<SipEvent> SipEventLog::Next(uint message, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    for (;;) {
        for (size_t i = cursor_; i < events_.size(); ++i) {
            if (events_[i].message == message) {
                cursor_ = i + 1;
                return events_[i];
            }
        }
        if (deadline.hasExpired()) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

std::string SipEventLog::Describe() const {
    std::string out;
    for (const auto& event : events_) {
        char text[64];
        std::snprintf(text, sizeof(text), "0x%x(%lld,%lld) ", event.message,
                      static_cast<long long>(event.wParam), static_cast<long long>(event.lParam));
        out += text;
    }
    return out;
}

// The proxy's port and the seven above it, for its TLS port and the test lines.
constexpr int kSipLinePorts = 8;

QString LocalSipLine::Script() {
    return TALVORO_SOURCE_DIR "/tools/sip/sip-line";
}

LocalSipLine::LocalSipLine(const QString& password) : password_(password) {
    // The block stays this process's while the line is stopped for a restart.
    Start({"-p", QString::number(ReservePorts(kSipLinePorts))});
}

LocalSipLine::~LocalSipLine() {
    Stop();
}

void LocalSipLine::Stop() {
    QProcess::execute(Script(), {"stop", "-d", Dir()});
}

void LocalSipLine::Restart() {
    Start({"-p", QString::fromStdString(address_.substr(address_.rfind(':') + 1))});
}

std::string LocalSipLine::tcpAddress() const {
    return "localhost" + address_.substr(address_.rfind(':')) + ";transport=tcp";
}

std::string LocalSipLine::caFile() const {
    return (dir_.path() / "tls" / "ca.pem").string();
}

QString LocalSipLine::Dir() const {
    return QString::fromStdString(dir_.path().string());
}

void LocalSipLine::Start(const QStringList& options) {
    QProcess start;
    start.start(Script(), QStringList{"start", "-d", Dir(), "-w", password_} + options);
    start.waitForFinished(30000);
    const QStringList lines = QString::fromUtf8(start.readAllStandardOutput()).split('\n');
    address_ = lines.value(0).trimmed().toStdString();
    tlsAddress_ = lines.value(1).trimmed().toStdString();
    error_ = start.readAllStandardError().toStdString();
}

}  // namespace talvoro::test
