// The platform round trip of a sign-in: the client's exchange (CmdLogin through
// PlatformClient, HTTP/1.0 on a fresh connection) against the curl command posting the same
// bytes to the same local platform, interleaved in one run. curl is reported twice: the
// whole command as started from here, and its own transfer time (time_total), which leaves
// out starting a process.
// Usage: platform_roundtrip_bench [rounds]   (default 200)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/client_state.h"
#include "protocol/codec.h"
#include "protocol/commands.h"
#include "protocol/platform_client.h"

namespace {

using namespace talvoro;

constexpr const char* kAccount = "80000001";
constexpr const char* kPassword = "123456";

// The value below which `share` of the values lie.
double Quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

void Report(const char* what, const std::vector<double>& values, double exchangeMedian) {
    const double median = Quantile(values, 0.5);
    std::printf("  %-32s median %8.3f ms  90th %8.3f ms", what, median, Quantile(values, 0.9));
    if (exchangeMedian > 0) std::printf("   exchange/this %.2fx", exchangeMedian / median);
    std::printf("\n");
}

// The bytes CmdLogin posts: its two attributes and the Accept-Language the exchange adds.
std::string SignInMessage() {
    TCOMM_REQUEST request;
    request.command = 57;
    request.paramin[request.paramcount++] = {"User-Name", kAccount};
    request.paramin[request.paramcount++] = {"User-Password", kPassword};
    request.paramin[request.paramcount++] = {"Accept-Language", "zh-cn"};
    const auto message = EncodeRequest(request);
    return message ? std::string(message->begin(), message->end()) : std::string();
}

class Platform {
  public:
    explicit Platform(const QString& folder) {
        process_.start(QCoreApplication::applicationDirPath() + "/talvoro-platformd",
                       {"--port", "0", folder + "/platform.db"});
        if (process_.waitForReadyRead(10000))
            url_ = process_.readLine().trimmed().split(' ').last().toStdString();
    }
    ~Platform() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    const std::string& url() const { return url_; }

  private:
    QProcess process_;
    std::string url_;
};

double TimeExchange() {
    std::string account, sip, type, mobile;
    QElapsedTimer timer;
    timer.start();
    CmdLogin(kAccount, kPassword, account, sip, type, mobile);
    const double ms = timer.nsecsElapsed() / 1e6;
    return account == kAccount ? ms : -1;
}

// The whole command's time and curl's own time_total, in milliseconds.
std::pair<double, double> TimeCurl(const std::string& url, const QString& body) {
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start("curl",
               {"-s", "-0", "--noproxy", "*", "-o", "/dev/null", "-w", "%{time_total}", "-H",
                "Content-Type: application/octet-stream", "-H", "Accept: text/html, */*",
                "--data-binary", "@" + body, QString::fromStdString(url)});
    curl.waitForFinished(30000);
    const double wall = timer.nsecsElapsed() / 1e6;
    if (curl.exitCode() != 0) return {-1, -1};
    return {wall, curl.readAllStandardOutput().toDouble() * 1000};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir folder;
    Platform platform(folder.path());
    if (platform.url().empty()) {
        std::fprintf(stderr, "the local platform did not start\n");
        return 1;
    }
    const QString body = folder.path() + "/sign-in.bin";
    std::ofstream(body.toStdString(), std::ios::binary) << SignInMessage();

    PlatformClient client(platform.url(), std::chrono::seconds(40));
    UsePlatformClient(&client);
    ClientState.language = "简体中文";

    std::vector<double> exchange, curlWall, curlOwn;
    for (int i = 0; i < rounds; ++i) {
        const double ms = TimeExchange();
        const auto [wall, own] = TimeCurl(platform.url(), body);
        if (ms < 0 || wall < 0) {
            std::fprintf(stderr, "round %d failed\n", i);
            return 1;
        }
        exchange.push_back(ms);
        curlWall.push_back(wall);
        curlOwn.push_back(own);
    }
    std::printf("sign-in round trip, %d interleaved rounds against %s\n", rounds,
                platform.url().c_str());
    const double median = Quantile(exchange, 0.5);
    Report("client exchange (CmdLogin)", exchange, 0);
    Report("curl command, whole process", curlWall, median);
    Report("curl command, its time_total", curlOwn, median);
    return 0;
}
