/*
 * Measures how late the event loop runs. A precise 5 ms timer ticks, and each tick records the
 * time since the last one, that time less what the kernel says the thread spent waiting for a
 * processor, the time it actually ran, and when the gap ended. Measure reports the worst and
 * 99th-percentile gaps, both raw and less the wait, and LongestListed lists the ten longest by
 * each measure. StallMeter holds a LoopGaps only when TALVORO_STALL_LOG names a file.
 * NoteQuitRequested stops the ticks and starts timing the exit, and the destructor writes Summary
 * to that file.
 */
#include "app/stall_meter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cstdio>

namespace talvoro {
namespace {

// An idle loop gives gaps of about this length; anything longer is time the loop was busy or the
// thread was not scheduled.
constexpr int kTickMs = 5;
// The longest gaps are listed with when they ended, to tell what the window was doing.
constexpr size_t kLongestListed = 10;

// The worst and the 99th percentile of `values`, sorted in place, longest first.
std::pair<double, double> WorstAndP99(std::vector<double>& values) {
    if (values.empty()) return {0, 0};
    std::sort(values.begin(), values.end(), std::greater<>());
    // The p99 is the value at index size/100 in the descending order. With 250 gaps that is index
    // 2, the third longest; with fewer than 100 it is index 0, so p99 equals the worst.
    return {values.front(), values[values.size() / 100]};
}

}  // namespace

LoopGaps::LoopGaps() {
    // Made on the measured thread, so that this names it.
    schedstat_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    // The first gap is measured from construction, so the counters and the elapsed timer are
    // started together here.
    atTick_ = ReadThreadTimes();
    sinceTick_.start();
    sinceStart_.start();
    timer_.start();
}

LoopGaps::~LoopGaps() {
    if (schedstat_ >= 0) ::close(schedstat_);
}

void LoopGaps::Stop() {
    timer_.stop();
}

// Without the kernel's figures (no /proc) every gap counts as the thread's own.
LoopGaps::ThreadTimes LoopGaps::ReadThreadTimes() const {
    char text[128];
    // pread at offset 0 rereads the whole file on each tick without seeking, and leaves one byte
    // for the terminator.
    const ssize_t length = schedstat_ < 0 ? -1 : ::pread(schedstat_, text, sizeof text - 1, 0);
    if (length <= 0) return {};
    text[length] = '\0';
    unsigned long long runNs = 0;
    unsigned long long queuedNs = 0;
    if (std::sscanf(text, "%llu %llu", &runNs, &queuedNs) != 2) return {};
    // The first two fields are nanoseconds spent on a processor and waiting in the run queue; they
    // are converted to milliseconds here.
    return {runNs / 1e6, queuedNs / 1e6};
}

void LoopGaps::Tick() {
    const ThreadTimes now = ReadThreadTimes();
    const double ms = sinceTick_.nsecsElapsed() / 1e6;
    // Both readings are taken at slightly different moments, so the wait is held within 0 and the
    // gap. For example, a gap of 12.0 ms with a wait delta of 12.3 gives 12.0 queued and 0 own
    // time; a failed read after a good one gives a negative delta, which becomes 0.
    const double queued = std::clamp(now.queuedMs - atTick_.queuedMs, 0.0, ms);
    gaps_.push_back({ms, ms - queued, now.runMs - atTick_.runMs, sinceStart_.elapsed() / 1000.0});
    // Resetting both marks after recording makes the next gap start from this tick.
    atTick_ = now;
    sinceTick_.start();
}

LoopGaps::Figures LoopGaps::Measure() const {
    std::vector<double> all;
    std::vector<double> own;
    for (const Gap& gap : gaps_) {
        all.push_back(gap.ms);
        own.push_back(gap.ownMs);
    }
    // WorstAndP99 sorts its argument in place, so the values are copied out first and gaps_ keeps
    // its order.
    const auto [worst, p99] = WorstAndP99(all);
    const auto [ownWorst, ownP99] = WorstAndP99(own);
    return {worst, p99, ownWorst, ownP99};
}

QString LoopGaps::LongestListed() const {
    QString text;
    std::vector<Gap> sorted = gaps_;
    // Both listings sort the same copy by the given member: first by the raw gap, then again by
    // the gap less the wait.
    const auto listLongest = [&](const char* title, double Gap::*by) {
        std::sort(sorted.begin(), sorted.end(),
                  [by](const Gap& a, const Gap& b) { return a.*by > b.*by; });
        text += title;
        for (size_t i = 0; i < std::min(sorted.size(), kLongestListed); ++i)
            text += QString::asprintf(
                "%.1f ms at %.1f s: %.1f ms less the wait for a processor, "
                "%.1f ms on one\n",
                sorted[i].ms, sorted[i].endedAt, sorted[i].ownMs, sorted[i].runMs);
    };
    listLongest("longest gaps:\n", &Gap::ms);
    listLongest("longest gaps less the wait for a processor:\n", &Gap::ownMs);
    return text;
}

StallMeter::StallMeter() : path_(qEnvironmentVariable("TALVORO_STALL_LOG")) {
    // With the variable unset or empty there is no LoopGaps, and the destructor and
    // NoteQuitRequested do nothing.
    if (!path_.isEmpty()) gaps_ = std::make_unique<LoopGaps>();
}

StallMeter::~StallMeter() {
    if (!gaps_) return;
    QFile file(path_);
    // Truncate replaces whatever an earlier run left in the file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(Summary().toUtf8());
}

// Gaps while quitting belong to the exit, which is timed as a whole.
void StallMeter::NoteQuitRequested() {
    // Only the first call counts; later calls keep the exit timer started by the first one.
    if (!gaps_ || sinceQuit_.isValid()) return;
    gaps_->Stop();
    sinceQuit_.start();
}

QString StallMeter::Summary() const {
    const LoopGaps::Figures figures = gaps_->Measure();
    // -1 marks a run whose quit was never noted. The first line holds worst, p99, exit time, own
    // worst and own p99, followed by the listings.
    const double exitMs = sinceQuit_.isValid() ? sinceQuit_.nsecsElapsed() / 1e6 : -1;
    return QString::asprintf("%.1f %.1f %.0f %.1f %.1f\n", figures.worst, figures.p99, exitMs,
                             figures.ownWorst, figures.ownP99) +
           gaps_->LongestListed();
}

}  // namespace talvoro
