#include "app/stall_meter.h"

#include <QFile>
#include <algorithm>

namespace talvoro {
namespace {

constexpr int kTickMs = 5;
// The longest gaps are listed with when they ended, to tell what the window was doing.
constexpr size_t kLongestListed = 10;

}  // namespace

StallMeter::StallMeter() : path_(qEnvironmentVariable("TALVORO_STALL_LOG")) {
    if (path_.isEmpty()) return;
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    sinceTick_.start();
    sinceStart_.start();
    timer_.start();
}

StallMeter::~StallMeter() {
    if (path_.isEmpty()) return;
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(Summary().toUtf8());
}

void StallMeter::NoteQuitRequested() {
    if (!path_.isEmpty() && !sinceQuit_.isValid()) sinceQuit_.start();
}

void StallMeter::Tick() {
    // Gaps while quitting belong to the exit, which is timed as a whole.
    if (sinceQuit_.isValid()) return;
    gaps_.push_back({sinceTick_.nsecsElapsed() / 1e6, sinceStart_.elapsed() / 1000.0});
    sinceTick_.start();
}

QString StallMeter::Summary() const {
    std::vector<Gap> sorted = gaps_;
    std::sort(sorted.begin(), sorted.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
    const double worst = sorted.empty() ? 0 : sorted.front().ms;
    const double p99 = sorted.empty() ? 0 : sorted[sorted.size() / 100].ms;
    const double exitMs = sinceQuit_.isValid() ? sinceQuit_.nsecsElapsed() / 1e6 : -1;
    QString text = QString::asprintf("%.1f %.1f %.0f\n", worst, p99, exitMs);
    for (size_t i = 0; i < std::min<size_t>(sorted.size(), kLongestListed); ++i)
        text += QString::asprintf("%.1f ms at %.1f s\n", sorted[i].ms, sorted[i].endedAt);
    return text;
}

}  // namespace talvoro
