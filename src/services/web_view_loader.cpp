/*
 * Loads the web-view library from the program's library folder on first use, then calls its
 * exported creator with the URL and the operator's CA file path as UTF-8.
 */
#include "services/web_view_loader.h"

#include <QLibrary>

#include "platform/folders.h"
#include "platform/operator.h"
#include "services/web_view/web_view_plugin.h"

namespace talvoro {

QWidget* CreateWebView(QWidget* parent, const QString& url, QString& error) {
    // Static, so it is built once and never unloaded; resolve() loads the library when it is not
    // yet loaded.
    static QLibrary library(QString::fromStdString((LibraryFolder() / kWebViewLibrary).string()));
    auto create = reinterpret_cast<CreateWebViewFunction>(library.resolve(kCreateWebViewSymbol));
    if (!create) {
        error = library.errorString();
        return nullptr;
    }
    return create(parent, url.toUtf8().constData(), PlatformCaFile().c_str());
}

}  // namespace talvoro
