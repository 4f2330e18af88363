#include <QApplication>

#include "app/main_window.h"
#include "platform/instance_lock.h"

int main(int argc, char** argv) {
    // A second copy ends at once, before it touches any setting or window.
    if (!talvoro::AcquireInstanceLock("Talvoro")) return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Talvoro");
    QApplication::setApplicationDisplayName("Talvoro");
    talvoro::TMain main;
    main.show();
    return QApplication::exec();
}
