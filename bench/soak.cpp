// The client signed in for a long run: calls placed and answered back to back through the
// local SIP line, the history, contacts and balance opened now and then, and the process's
// memory, descriptors and threads printed at the start, every minute and at the end.
//   soak_bench SIP_LINE SIP_DIR ACCOUNT [SECONDS]   (default 600 seconds)
// SIP_LINE is tools/sip/sip-line, SIP_DIR the folder of the running line; the settings of
// the environment sign ACCOUNT in silently. bench/soak.sh prepares all of that.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "shell/message_box.h"
#include "telephony/call_panel.h"

namespace {

using namespace std::chrono_literals;
using talvoro::CallPanel;
using talvoro::TMain;

constexpr auto kCallSetup = 15s;  // answered, or ringing here, within this
constexpr auto kHold = 2s;        // an answered call lasts about this long
constexpr auto kCallEnd = 15s;    // a hang-up from either side ends the call within this
constexpr int kCallsBetweenBrowsing = 10;
constexpr int kSettledCalls = 50;  // growth counts from here: caches fill before

struct Figures {
    long rssKiB = 0;
    long anonKiB = 0;
    long heapKiB = 0;  // in use through malloc: RSS that grows while this stays is kept free heap
    long fds = 0;
    long threads = 0;
};

long StatusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == name + ":") {
            status >> value;
            return value;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

Figures Measure() {
    std::error_code ec;
    long fds = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         it != std::filesystem::directory_iterator(); it.increment(ec))
        ++fds;
    const struct mallinfo2 heap = mallinfo2();
    return {StatusField("VmRSS"), StatusField("RssAnon"),
            static_cast<long>((heap.uordblks + heap.hblkhd) / 1024), fds, StatusField("Threads")};
}

// Runs the event loop until `done` holds or the time is up; true when it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(timeout.count())) return false;
        QEventLoop loop;
        QTimer::singleShot(10ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void Pause(std::chrono::milliseconds time) {
    WaitFor([] { return false; }, time);
}

class Soak {
  public:
    Soak(TMain& main, QString sipLine, QString sipDir, QString account)
        : main_(main),
          panel_(*main.callPanel()),
          sipLine_(std::move(sipLine)),
          sipDir_(std::move(sipDir)),
          account_(std::move(account)) {}

    // One call of the four kinds in turn; false when it did not go as it should.
    bool Call(int n) {
        main_.RzToolButtonCallClick(TMain::kCall);
        switch (n % 4) {
            case 0:
                return Outgoing("88880001", true);
            case 1:
                return Outgoing("88880005", false);
            case 2:
                return Incoming(false);
            default:
                return Incoming(true);
        }
    }

    // What a user looks at between calls: history, contacts, the balance.
    void Browse() {
        main_.RzToolButtonCallClick(TMain::kToll);
        Pause(300ms);
        main_.RzToolButtonCallClick(TMain::kAddress);
        Pause(300ms);
        if (auto* balance = main_.findChild<QToolButton*>("RzToolButtonBalance")) balance->click();
        Pause(300ms);
        main_.RzToolButtonCallClick(TMain::kCall);
    }

  private:
    bool Idle() const {
        return !panel_.m_sipcallin && !panel_.m_sipconnected && panel_.m_sipcallid == -1;
    }

    // Ends whatever is left of a call that went wrong, so the next one starts clean.
    void Recover() {
        if (!Idle()) panel_.RzBmpButtonSipHangClick();
        WaitFor([&] { return Idle(); }, kCallEnd);
    }

    bool Outgoing(const QString& number, bool hangUpHere) {
        panel_.FlatComboBoxCalledID->setEditText(number);
        panel_.RzBmpButtonSipCallClick();
        bool ok = WaitFor([&] { return panel_.m_sipconnected; }, kCallSetup);
        if (ok && hangUpHere) {
            Pause(kHold);
            panel_.RzBmpButtonSipHangClick();
        }
        ok = ok && WaitFor([&] { return Idle(); }, kCallEnd);
        if (!ok) Recover();
        return ok;
    }

    bool Incoming(bool hangUpHere) {
        QProcess caller;
        const auto holdSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(hangUpHere ? kCallEnd + kHold : kHold);
        caller.start(sipLine_,
                     {"call", account_, "-d", sipDir_, "-t", QString::number(holdSeconds.count())});
        bool ok = WaitFor([&] { return panel_.m_sipcallin; }, kCallSetup);
        if (ok) panel_.RzBmpButtonSipCallClick();
        ok = ok && WaitFor([&] { return panel_.m_sipconnected; }, kCallSetup);
        if (ok && hangUpHere) {
            Pause(kHold);
            panel_.RzBmpButtonSipHangClick();
        }
        ok = ok && WaitFor([&] { return Idle(); }, kCallEnd);
        const bool callerDone =
            WaitFor([&] { return caller.state() == QProcess::NotRunning; }, kCallEnd);
        ok = ok && callerDone && caller.exitStatus() == QProcess::NormalExit &&
             caller.exitCode() == 0;
        if (!callerDone) caller.kill();
        caller.waitForFinished();
        if (!ok) Recover();
        return ok;
    }

    TMain& main_;
    CallPanel& panel_;
    QString sipLine_;
    QString sipDir_;
    QString account_;
};

void PrintRow(long seconds, int calls, int failures, const Figures& f) {
    std::printf("%7ld %6d %8d %9ld %9ld %9ld %5ld %7ld\n", seconds, calls, failures, f.rssKiB,
                f.anonKiB, f.heapKiB, f.fds, f.threads);
    std::fflush(stdout);
}

// Memory measured after one call.
struct Sample {
    double call;
    double kib;
};

// The least-squares growth of the samples in KiB per 1 000 calls: single measurements move
// by a few hundred KiB as the allocator takes and returns pages, the trend does not.
double GrowthPer1000(const std::vector<Sample>& samples) {
    if (samples.size() < 2) return 0.0;
    double meanCall = 0, meanKib = 0;
    for (const Sample& s : samples) {
        meanCall += s.call / samples.size();
        meanKib += s.kib / samples.size();
    }
    double covariance = 0, variance = 0;
    for (const Sample& s : samples) {
        covariance += (s.call - meanCall) * (s.kib - meanKib);
        variance += (s.call - meanCall) * (s.call - meanCall);
    }
    return covariance / variance * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: soak_bench SIP_LINE SIP_DIR ACCOUNT [SECONDS]\n");
        return 2;
    }
    const long seconds = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 600;
    if (seconds <= 0) {
        std::fprintf(stderr, "soak_bench: SECONDS must be a positive whole number\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Messages (the balance among them) are counted, not shown: nobody is there to click.
    talvoro::MessageBoxRecorder messages;

    TMain main;
    if (!main.FormCreate()) {
        std::fprintf(stderr, "soak_bench: the sign-in failed: %s\n",
                     qPrintable(messages.LastText()));
        return 1;
    }
    main.show();
    if (!WaitFor([&] { return main.callPanel()->m_sipregok; }, 30s)) {
        std::fprintf(stderr, "soak_bench: the SIP line did not register the client\n");
        return 1;
    }
    Soak soak(main, argv[1], argv[2], argv[3]);

    std::printf("seconds  calls failures   rss_kib  anon_kib  heap_kib   fds threads\n");
    QElapsedTimer clock;
    clock.start();
    const Figures start = Measure();
    PrintRow(0, 0, 0, start);
    std::vector<Sample> rss, anon, heap;
    int calls = 0, failures = 0;
    long nextRow = 60;
    while (clock.elapsed() < seconds * 1000) {
        const size_t shown = messages.shown().size();
        if (!soak.Call(calls)) {
            ++failures;
            std::fprintf(stderr, "call %d (kind %d) failed at %lld s\n", calls, calls % 4,
                         clock.elapsed() / 1000);
        }
        for (size_t i = shown; i < messages.shown().size(); ++i)
            std::fprintf(stderr, "call %d showed: %s\n", calls,
                         qPrintable(messages.shown()[i].text));
        ++calls;
        if (calls >= kSettledCalls) {
            const Figures now = Measure();
            rss.push_back({double(calls), double(now.rssKiB)});
            anon.push_back({double(calls), double(now.anonKiB)});
            heap.push_back({double(calls), double(now.heapKiB)});
        }
        if (calls % kCallsBetweenBrowsing == 0) soak.Browse();
        if (clock.elapsed() >= nextRow * 1000) {
            PrintRow(clock.elapsed() / 1000, calls, failures, Measure());
            nextRow += 60;
        }
    }
    const Figures end = Measure();
    PrintRow(clock.elapsed() / 1000, calls, failures, end);
    std::printf(
        "\n%d calls, %d failed, %zu messages shown\n"
        "from call %d on (least squares): RSS %+.0f KiB, anonymous %+.0f KiB and heap in use "
        "%+.0f KiB per 1000 calls; descriptors %+ld, threads %+ld since the start\n",
        calls, failures, messages.shown().size(), kSettledCalls, GrowthPer1000(rss),
        GrowthPer1000(anon), GrowthPer1000(heap), end.fds - start.fds, end.threads - start.threads);
    return failures == 0 ? 0 : 1;
}
