#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/call_link.h"
#include "app/instance_channel.h"
#include "app/main_window.h"
#include "app/stall_meter.h"
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/memory_guard.h"
#include "upgrade/helper/install_journal.h"
#include "upgrade/helper/upgrade_helper.h"

namespace {

constexpr const char* kUsage = "usage: talvoro [tel:NUMBER | sip:NUMBER@HOST | callto:NUMBER]\n";
// A client that holds the lock may still be starting: it listens moments later.
constexpr std::chrono::seconds kHandOverPatience(5);

// Whether `argument` is one the upgrade helper passes when it starts the client again: the
// restart parameter and whether the release went in (the upgrader reads that one).
bool IsUpgradeArgument(std::string_view argument) {
    return argument == "/afterupgrade" || argument.starts_with(talvoro::kInstalledArgument) ||
           argument.starts_with(talvoro::kNotInstalledArgument);
}

// The client takes one call link, and the arguments the upgrade helper passes when it starts
// the client again. Returns the exit status when the program is to end here.
int CheckArguments(int argc, char** argv, std::string& link) {
    for (int i = 1; i < argc; ++i) {
        if (IsUpgradeArgument(argv[i])) continue;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (link.empty() && talvoro::IsCallLink(argv[i])) {
            if (!talvoro::DialableNumber(argv[i])) {
                std::fprintf(stderr, "talvoro: %s is not a number that can be dialled\n", argv[i]);
                return 2;
            }
            link = argv[i];
            continue;
        }
        std::fprintf(stderr, "talvoro: unknown argument %s\n%s", argv[i], kUsage);
        return 2;
    }
    return -1;
}

// A second start gives its link (or, without one, its wish to see the window) to the
// running client and ends, before it touches any setting or window.
int HandOverToRunningClient(int argc, char** argv, const std::string& link) {
    QCoreApplication app(argc, argv);
    const QString socket =
        QString::fromStdString(talvoro::InstanceSocketPath(talvoro::kClientInstanceName));
    if (talvoro::HandOver(socket, QByteArray::fromStdString(link), kHandOverPatience)) return 0;
    std::fputs("talvoro: the running client did not answer\n", stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any password or card number is in memory.
    talvoro::ForbidMemoryDumps();
    std::string link;
    if (int status = CheckArguments(argc, argv, link); status >= 0) return status;
    std::string problem;
    switch (talvoro::AcquireInstanceLock(talvoro::kClientInstanceName, &problem)) {
        case talvoro::InstanceLock::kTaken:
            break;
        case talvoro::InstanceLock::kHeldElsewhere:
            return HandOverToRunningClient(argc, argv, link);
        case talvoro::InstanceLock::kUnavailable:
            // Without the lock a second client could run on the same files.
            std::fprintf(stderr, "talvoro: cannot take the single-instance lock: %s\n",
                         problem.c_str());
            return 1;
    }
    if (problem = talvoro::FolderProblem(); !problem.empty()) {
        std::fprintf(stderr, "talvoro: will not keep settings or data there: %s\n",
                     problem.c_str());
        return 1;
    }
    // An upgrade cut short by a kill or a power loss is finished or undone before anything of
    // the installation is read.
    talvoro::RecoverInterruptedInstall(talvoro::ProgramFolder());
    QApplication app(argc, argv);
    QApplication::setApplicationName("Talvoro");
    QApplication::setApplicationDisplayName("Talvoro");
    // Hidden in the tray the program goes on; it ends only through its exit sequence.
    QApplication::setQuitOnLastWindowClosed(false);
    // Outlives the window, so that the exit is measured to its end.
    talvoro::StallMeter stallMeter;
    talvoro::InstanceChannel channel;
    if (!channel.Listen(
            QString::fromStdString(talvoro::InstanceSocketPath(talvoro::kClientInstanceName))))
        std::fprintf(stderr, "talvoro: links cannot reach this client: %s\n",
                     qPrintable(channel.errorString()));
    talvoro::TMain main;
    main.AttachInstanceChannel(&channel);
    if (!link.empty()) main.OfferNumber(QString::fromStdString(*talvoro::DialableNumber(link)));
    QObject::connect(&main, &talvoro::TMain::terminateRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&main, &talvoro::TMain::quitRequested,
                     [&stallMeter] { stallMeter.NoteQuitRequested(); });
    if (!main.FormCreate()) return 0;
    main.show();
    return QApplication::exec();
}
