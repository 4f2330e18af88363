// Throughput of the download engine against the curl command on the same 200 MB file served
// over loopback, both measured in one run. Usage: upgrade_download_bench [megabytes]
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "upgrade/http_downloader.h"

namespace {

using talvoro::THttpDownloader;

constexpr size_t kChunk = 1 << 20;

struct Result {
    double seconds = 0;
    bool ok = false;
};

Result TimeEngine(const std::string& url, const std::string& output, int bufferSize) {
    THttpDownloader engine;
    engine.URL = url;
    engine.OutputFileName = output;
    engine.TransferBufferSize = bufferSize;
    int64_t reports = 0;
    engine.OnProgress = [&](const talvoro::THttpProgress&) { ++reports; };
    Result result;
    bool ended = false;
    engine.OnDone = [&](const std::string&, const std::string*, int64_t) {
        result.ok = ended = true;
    };
    engine.OnAnyError = [&] { ended = true; };
    QElapsedTimer timer;
    timer.start();
    engine.Read();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.seconds = timer.nsecsElapsed() / 1e9;
    std::printf("  engine, %6d-byte blocks: %d progress reports\n", bufferSize,
                static_cast<int>(reports));
    return result;
}

Result TimeCurl(const std::string& url, const std::string& output) {
    QElapsedTimer timer;
    timer.start();
    int rc = QProcess::execute(
        "curl", {"-s", "-o", QString::fromStdString(output), QString::fromStdString(url)});
    return {timer.nsecsElapsed() / 1e9, rc == 0};
}

void Report(const char* name, const Result& result, size_t bytes) {
    std::printf("%-32s %s %7.3f s  %8.1f MB/s\n", name, result.ok ? "ok    " : "FAILED",
                result.seconds, bytes / 1e6 / result.seconds);
}

constexpr const char* kUsage = "usage: upgrade_download_bench [megabytes]\n";

// The file size in megabytes: 200 without an argument, else the one positive whole number
// given; 0 when the arguments are not that.
size_t Megabytes(int argc, char** argv) {
    if (argc == 1) return 200;
    if (argc != 2) return 0;
    const std::string text = argv[1];
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoul(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const size_t megabytes = Megabytes(argc, argv);
    if (megabytes == 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    size_t size = megabytes * kChunk;
    std::string block(kChunk, 'u');

    httplib::Server server;
    server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(block.data(),
                                                       std::min(length, kChunk - offset % kChunk));
                                 });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";

    QTemporaryDir temp;
    std::string output = (std::filesystem::path(temp.path().toStdString()) / "big.uTMP").string();
    std::printf("%zu MB over loopback\n", megabytes);
    Report("curl command", TimeCurl(url, output), size);
    Report("engine, 4096-byte blocks", TimeEngine(url, output, 4096), size);
    Report("engine, 65536-byte blocks", TimeEngine(url, output, 65536), size);
    Report("curl command (again)", TimeCurl(url, output), size);

    server.stop();
    serving.join();
    return 0;
}
