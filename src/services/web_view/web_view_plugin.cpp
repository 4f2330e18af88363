#include "services/web_view/web_view_plugin.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cstdlib>
#include <string>

#include "services/web_view/operator_trust.h"

// Exported by the toolkit's GUI library for its own start-up; not in its public headers.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// The engine draws through a graphics context shared with the program's windows. The
// toolkit makes one at start-up only when asked before the application exists, and then
// every launch pays for the graphics libraries; the program asks for nothing, and the
// context is made here, when the first page is shown.
void ShareGraphicsContext() {
    if (QOpenGLContext::globalShareContext()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create();  // an invalid context makes the engine draw without graphics hardware
    qt_gl_set_global_share_context(context);
}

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

// The engine knows only the system's authorities and asks about any other chain: one the
// operator's authorities vouch for, for the host of the page itself, is accepted; every other
// error stands and nothing of that host is shown.
void CheckAgainstOperatorAuthorities(QWebEnginePage* page, const QUrl& address,
                                     const std::string& caFile) {
    QObject::connect(
        page, &QWebEnginePage::certificateError,
        [address, caFile](QWebEngineCertificateError error) {
            if (error.isOverridable() &&
                talvoro::OperatorVouchesFor(error.certificateChain(), error.url(), address, caFile))
                error.acceptCertificate();
            else
                error.rejectCertificate();
        });
}

// A page the operator serves over HTTPS never continues over plain HTTP: a redirect or a
// resource to an http:// address is not fetched.
class KeepSecure : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        info.block(info.requestUrl().scheme() == "http");
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* talvoro_create_web_view(
    QWidget* parent, const char* url, const char* caFile) {
    ShareGraphicsContext();
    AllowSuperuser();
    auto* view = new QWebEngineView(parent);
    view->setObjectName("WebBrowser1");
    const QUrl address(QString::fromUtf8(url));
    CheckAgainstOperatorAuthorities(view->page(), address, caFile ? caFile : "");
    if (address.scheme() == "https") view->page()->setUrlRequestInterceptor(new KeepSecure(view));
    view->load(address);
    return view;
}
