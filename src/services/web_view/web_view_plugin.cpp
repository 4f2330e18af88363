#include "services/web_view/web_view_plugin.h"

#include <unistd.h>
#include <QUrl>
#include <QWebEngineView>
#include <cstdlib>
#include <string>

namespace {

// The engine's sandbox cannot work for the superuser and the engine refuses to start
// without it then; the page is the operator's own, so it is shown unsandboxed rather than
// not at all. Read once, when the engine starts with the first view.
void AllowSuperuser() {
    if (geteuid() != 0) return;
    const char* current = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = current ? current : "";
    if (flags.find("--no-sandbox") != std::string::npos) return;
    flags += flags.empty() ? "--no-sandbox" : " --no-sandbox";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* talvoro_create_web_view(
    QWidget* parent, const char* url) {
    AllowSuperuser();
    auto* view = new QWebEngineView(parent);
    view->setObjectName("WebBrowser1");
    view->load(QUrl(QString::fromUtf8(url)));
    return view;
}
