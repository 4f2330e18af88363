// Throughput of the download engine against the curl command on the same file served over
// loopback, measured side by side in one run: the runs are interleaved and the medians
// reported. The engine runs as the upgrader runs it, with the progress window shown and
// updated from every progress report.
//   upgrade_download_bench [--megabytes N] [--rounds N]     (defaults: 200 MB, 5 rounds)
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "upgrade/http_downloader.h"
#include "upgrade/upgrade_windows.h"

namespace {

using talvoro::THttpDownloader;

// One block of 1 MiB, both the unit of --megabytes and the piece the server repeats: 200
// "megabytes" serve 200 × 1,048,576 bytes.
constexpr size_t kChunk = 1 << 20;

struct Options {
    size_t megabytes = 200;
    int rounds = 5;
};

// One timed download; reports counts the engine's progress callbacks and stays 0 for curl.
struct Run {
    double seconds = 0;
    bool ok = false;
    int64_t reports = 0;
};

int Usage() {
    std::fprintf(stderr, "usage: upgrade_download_bench [--megabytes N] [--rounds N]\n");
    return 2;
}

// Only a whole decimal number above zero passes: "", "12x", "0" and "-3" all give nullopt.
std::optional<long> PositiveNumber(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) return std::nullopt;
    return value;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    // Arguments come as flag and value pairs. A flag without a value, a bad value or an unknown
    // flag rejects the whole command line, and the value is checked before the flag name.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return std::nullopt;
        auto value = PositiveNumber(argv[i + 1]);
        if (!value) return std::nullopt;
        if (std::strcmp(argv[i], "--megabytes") == 0)
            options.megabytes = static_cast<size_t>(*value);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            options.rounds = static_cast<int>(*value);
        else
            return std::nullopt;
    }
    return options;
}

// Each run gets a fresh window and engine. The timer covers Read and every window update until
// OnDone or OnAnyError sets ended.
Run TimeEngine(const std::string& url, const std::string& output, int bufferSize) {
    talvoro::TUpgradeProgressForm window(talvoro::wlEnglish, "Talvoro", false);
    window.ShowFile(url, 1, 1);
    window.show();
    THttpDownloader engine;
    engine.URL = url;
    engine.OutputFileName = output;
    engine.TransferBufferSize = bufferSize;
    engine.ThreadPriority = talvoro::tpHigher;
    Run run;
    engine.OnHeaderInfo = [&](const talvoro::THttpHeaderInfo& info, bool&) {
        window.ShowFileSize(info.ContentLength);
    };
    engine.OnProgress = [&](const talvoro::THttpProgress& p) {
        ++run.reports;
        window.ShowProgress(p.PercentDone, p.PercentDone, p.TransferRate, p.EstimatedTimeLeft);
    };
    bool ended = false;
    // Only OnDone marks the run ok; an error ends the wait with ok still false.
    engine.OnDone = [&](const std::string&, const std::string*, int64_t) { run.ok = ended = true; };
    engine.OnAnyError = [&] { ended = true; };
    QElapsedTimer timer;
    timer.start();
    engine.Read();
    // The wait ends only through those two callbacks, so the events they are delivered by must
    // keep being processed here.
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.seconds = timer.nsecsElapsed() / 1e9;
    window.CloseQuietly();
    return run;
}

// QProcess::execute blocks until curl exits, so the time includes starting the process; exit code
// 0 counts as ok.
Run TimeCurl(const std::string& url, const std::string& output) {
    QElapsedTimer timer;
    timer.start();
    int rc = QProcess::execute(
        "curl", {"-s", "-o", QString::fromStdString(output), QString::fromStdString(url)});
    return {timer.nsecsElapsed() / 1e9, rc == 0, 0};
}

struct Series {
    const char* name;
    std::vector<Run> runs;

    // Takes the upper middle for even counts: four sorted runs give index 2, the third.
    double MedianSeconds() const {
        std::vector<double> seconds;
        for (const auto& run : runs)
            seconds.push_back(run.seconds);
        std::sort(seconds.begin(), seconds.end());
        return seconds[seconds.size() / 2];
    }
    bool AllOk() const {
        return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.ok; });
    }
};

}  // namespace

int main(int argc, char** argv) {
    auto options = ParseOptions(argc, argv);
    if (!options) return Usage();
    QApplication app(argc, argv);
    // The download size in bytes, the same for every series.
    size_t size = options->megabytes * kChunk;
    std::string block(kChunk, 'u');

    httplib::Server server;
    server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // offset % kChunk is the position inside the current block,
                                     // and a write stops at the block's end. At offset 1,572,864
                                     // (1.5 MiB) at most 524,288 bytes go out. The data always
                                     // starts at block.data(), which holds the same byte
                                     // throughout.
                                     return sink.write(block.data(),
                                                       std::min(length, kChunk - offset % kChunk));
                                 });
    });
    // The system picks a free loopback port, and listening runs on its own thread so this thread's
    // event loop stays free for the engine.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";

    QTemporaryDir temp;
    std::string output = (std::filesystem::path(temp.path().toStdString()) / "big.uPART").string();
    Series curl{"curl command", {}};
    Series engine4k{"engine, 4096-byte blocks", {}};
    Series engine64k{"engine, 65536-byte blocks", {}};
    // Each round runs curl, then both engine sizes, so load changes touch all three alike. The
    // shared output file is removed once per round, after all three have written it.
    for (int round = 0; round < options->rounds; ++round) {
        curl.runs.push_back(TimeCurl(url, output));
        engine4k.runs.push_back(TimeEngine(url, output, 4096));
        engine64k.runs.push_back(TimeEngine(url, output, 65536));
        std::filesystem::remove(output);
    }
    server.stop();
    serving.join();

    std::printf("%zu MB over loopback, median of %d interleaved runs, progress window shown\n",
                options->megabytes, options->rounds);
    // Rates divide by 10^6 while size counts 2^20-byte blocks: 200 blocks are 209.7 of these MB.
    double curlRate = size / 1e6 / curl.MedianSeconds();
    for (const Series* series : {&curl, &engine4k, &engine64k}) {
        double rate = size / 1e6 / series->MedianSeconds();
        // The report count shown comes from the last round only, not from the median run.
        int64_t reports = series->runs.back().reports;
        std::printf("%-28s %s %7.3f s %8.1f MB/s  %5.2fx curl", series->name,
                    series->AllOk() ? "ok    " : "FAILED", series->MedianSeconds(), rate,
                    rate / curlRate);
        if (series != &curl)
            std::printf("  %lld progress reports", static_cast<long long>(reports));
        std::printf("\n");
    }
    // The exit code is 1 if any run in any series failed.
    return curl.AllOk() && engine4k.AllOk() && engine64k.AllOk() ? 0 : 1;
}
