#pragma once

// The interface of libtalvoro_webview.so, the embedded web view. It is a library of its
// own, loaded when the first page is shown, so that the web engine costs the program
// nothing until then.
class QWidget;

namespace talvoro {

// Creates a web view on `parent` that opens `url` (UTF-8); the parent owns it. The engine
// verifies certificates against the system's authorities; a chain it refuses for the page's
// own host is accepted when it leads to an authority in the PEM file `caFile` (UTF-8 path;
// empty: none).
using CreateWebViewFunction = QWidget* (*)(QWidget* parent, const char* url, const char* caFile);

inline constexpr const char* kWebViewLibrary = "libtalvoro_webview.so";
inline constexpr const char* kCreateWebViewSymbol = "talvoro_create_web_view";

}  // namespace talvoro
