#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "platform/instance_lock.h"

namespace {

constexpr const char* kUsage = "usage: talvoro\n";

// The client takes no options; the only argument it accepts is the one the upgrade helper
// passes when it starts the client again. Returns the exit status when the program is to
// end here.
int CheckArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/afterupgrade") == 0) continue;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "talvoro: unknown argument %s\n%s", argv[i], kUsage);
        return 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = CheckArguments(argc, argv); status >= 0) return status;
    // A second copy ends at once, before it touches any setting or window.
    if (!talvoro::AcquireInstanceLock("Talvoro")) return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Talvoro");
    QApplication::setApplicationDisplayName("Talvoro");
    // Hidden in the tray the program goes on; it ends only through its exit sequence.
    QApplication::setQuitOnLastWindowClosed(false);
    talvoro::TMain main;
    QObject::connect(&main, &talvoro::TMain::terminateRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    if (!main.FormCreate()) return 0;
    main.show();
    return QApplication::exec();
}
