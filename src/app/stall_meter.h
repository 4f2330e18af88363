#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <vector>

namespace talvoro {

// How late the window's event loop turns, for the window-stall benchmark. With
// TALVORO_STALL_LOG naming a file, a 5-ms timer on the window thread notes each gap between
// its turns, and how much of it the thread spent waiting for a processor (the kernel's
// run-queue time: the machine's load, not the window's work). When the program ends, the
// file gets "worst_ms p99_ms exit_ms own_worst_ms own_p99_ms": the longest gap, the 99th
// percentile of the gaps, the time from the request to quit to the end, and the same two
// figures for the gaps with the run-queue wait taken out; then the longest gaps of each
// kind, each with the second of the run it ended at. Without the variable nothing runs.
class StallMeter {
  public:
    StallMeter();
    ~StallMeter();
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    // The user asked the program to end: gaps from here on are the exit's.
    void NoteQuitRequested();

  private:
    struct Gap {
        double ms;
        double ownMs;    // less the time spent waiting for a processor
        double runMs;    // on a processor
        double endedAt;  // seconds since the start
    };
    struct ThreadTimes {
        double runMs = 0;
        double queuedMs = 0;
    };

    void Tick();
    ThreadTimes ReadThreadTimes() const;
    QString Summary() const;

    QString path_;
    int schedstat_ = -1;  // the window thread's /proc schedstat
    QTimer timer_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceTick_;
    QElapsedTimer sinceQuit_;
    ThreadTimes atTick_;
    std::vector<Gap> gaps_;
};

}  // namespace talvoro
