#pragma once

#include <QString>

class QWidget;

namespace talvoro {

// A web view on `parent` that opens `url`, trusting the operator's certificate authorities
// as the platform exchange does, from the web-view library beside the program,
// which is loaded on the first call and stays loaded. Null when the library cannot be
// loaded; `error` then says why.
QWidget* CreateWebView(QWidget* parent, const QString& url, QString& error);

}  // namespace talvoro
