#pragma once

#include <QUrl>
#include <vector>

// Web addresses are opened in the desktop's browser through this one function. A test
// installs a BrowserRecorder to see which addresses would have been opened, so no browser
// starts during a test.
namespace talvoro {

void OpenInBrowser(const QUrl& address);

// `text` as an address the browser may open: an http or https address with a host, or empty.
// A text without "://" is taken as an http address ("www.x.cn" is "http://www.x.cn").
QUrl WebAddress(const QString& text);

// Opens WebAddress(text) when there is one; anything else (a local file, another program's
// scheme) is not opened. True when it was handed on.
bool OpenWebAddress(const QString& text);

// Records every address instead of opening it. While one is alive it replaces the browser;
// a nested one takes over until it ends.
class BrowserRecorder {
  public:
    BrowserRecorder();
    ~BrowserRecorder();
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;

    const std::vector<QUrl>& opened() const { return opened_; }

  private:
    friend void OpenInBrowser(const QUrl&);

    BrowserRecorder* previous_;
    std::vector<QUrl> opened_;
};

}  // namespace talvoro
