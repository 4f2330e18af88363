#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <vector>

namespace talvoro {

// How late the window's event loop turns, for the window-stall benchmark. With
// TALVORO_STALL_LOG naming a file, a 5-ms timer on the window thread notes each gap between
// its turns; when the program ends, the file gets "worst_ms p99_ms exit_ms": the longest
// gap, the 99th percentile of the gaps, and the time from the request to quit to the end;
// then the longest gaps, each with the second of the run it ended at. Without the variable
// nothing runs.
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
        double endedAt;  // seconds since the start
    };

    void Tick();
    QString Summary() const;

    QString path_;
    QTimer timer_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceTick_;
    QElapsedTimer sinceQuit_;
    std::vector<Gap> gaps_;
};

}  // namespace talvoro
