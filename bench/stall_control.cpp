// The client's stall meter in a program that does nothing else, run beside the client:
// what the machine's load alone makes of the window's timer meanwhile.
//   TALVORO_STALL_LOG=FILE stall_control SECONDS
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/stall_meter.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc == 2 ? std::atoi(argv[1]) : 0;
    if (seconds <= 0 || qEnvironmentVariableIsEmpty("TALVORO_STALL_LOG")) {
        std::fprintf(stderr, "usage: TALVORO_STALL_LOG=FILE stall_control SECONDS\n");
        return 2;
    }
    talvoro::StallMeter meter;
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
