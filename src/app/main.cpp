#include <QApplication>

#include "app/main_window.h"
#include "platform/instance_lock.h"
#include "telephony/sip_engine.h"

int main(int argc, char** argv) {
    // A second copy ends at once, before it touches any setting or window.
    if (!talvoro::AcquireInstanceLock("Talvoro")) return 0;
    talvoro::SipEngine::Preload();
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
