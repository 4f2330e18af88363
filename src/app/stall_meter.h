#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace talvoro {

// The gaps between the turns of the event loop of the thread that makes it: a 5-ms timer
// there notes each gap, and how much of it the thread spent waiting for a processor (the
// kernel's run-queue time: the machine's load, not the thread's work). It runs from its
// making until Stop.
class LoopGaps {
  public:
    // In ms: the longest gap and the 99th percentile of the gaps, as they came and with the
    // run-queue wait taken out.
    struct Figures {
        double worst = 0;
        double p99 = 0;
        double ownWorst = 0;
        double ownP99 = 0;
    };

    LoopGaps();
    ~LoopGaps();
    LoopGaps(const LoopGaps&) = delete;
    LoopGaps& operator=(const LoopGaps&) = delete;

    void Stop();
    Figures Measure() const;
    // The longest gaps of each kind, each with the second of the run it ended at.
    QString LongestListed() const;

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

    int schedstat_ = -1;  // the measured thread's /proc schedstat
    QTimer timer_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceTick_;
    ThreadTimes atTick_;
    std::vector<Gap> gaps_;
};

// How late the window's event loop turns, for the window-stall benchmark. With
// TALVORO_STALL_LOG naming a file, the window thread's LoopGaps run until the user asks the
// program to end. When the program ends, the file gets "worst_ms p99_ms exit_ms own_worst_ms
// own_p99_ms": the longest gap, the 99th percentile of the gaps, the time from the request
// to quit to the end, and the same two figures for the gaps with the run-queue wait taken
// out; then the longest gaps of each kind. Without the variable nothing runs.
class StallMeter {
  public:
    StallMeter();
    ~StallMeter();
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    // The user asked the program to end: gaps from here on are the exit's.
    void NoteQuitRequested();

  private:
    QString Summary() const;

    QString path_;
    std::unique_ptr<LoopGaps> gaps_;
    QElapsedTimer sinceQuit_;
};

}  // namespace talvoro
