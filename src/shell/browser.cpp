#include "shell/browser.h"

#include <QDesktopServices>

namespace talvoro {
namespace {

BrowserRecorder* activeRecorder = nullptr;

}  // namespace

void OpenInBrowser(const QUrl& address) {
    if (activeRecorder)
        activeRecorder->opened_.push_back(address);
    else
        QDesktopServices::openUrl(address);
}

BrowserRecorder::BrowserRecorder() : previous_(activeRecorder) {
    activeRecorder = this;
}

BrowserRecorder::~BrowserRecorder() {
    activeRecorder = previous_;
}

}  // namespace talvoro
