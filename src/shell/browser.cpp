/*
 * Routes every browser opening through one function. The address goes either to the desktop or,
 * while a recorder exists, into the innermost recorder's list. Recorders form a stack through a
 * file-level pointer and each one's saved predecessor, so they must end in reverse order of
 * creation.
 */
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

QUrl WebAddress(const QString& text) {
    QString address = text.trimmed();
    const bool prefixed = !address.isEmpty() && !address.contains("://");
    if (prefixed) address.prepend("http://");
    const QUrl url(address, QUrl::StrictMode);
    // "mailto:a@b.cn" would read as a user of b.cn once prefixed: it is no web address.
    const bool web = url.isValid() && !url.host().isEmpty() &&
                     (url.scheme() == "http" || url.scheme() == "https") &&
                     !(prefixed && !url.userInfo().isEmpty());
    return web ? url : QUrl();
}

bool OpenWebAddress(const QString& text) {
    const QUrl url = WebAddress(text);
    if (!url.isEmpty()) OpenInBrowser(url);
    return !url.isEmpty();
}

BrowserRecorder::BrowserRecorder() : previous_(activeRecorder) {
    activeRecorder = this;
}

BrowserRecorder::~BrowserRecorder() {
    activeRecorder = previous_;
}

}  // namespace talvoro
