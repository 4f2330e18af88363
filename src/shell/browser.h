#pragma once

#include <QUrl>
#include <vector>

// Web addresses are opened in the desktop's browser through this one function. A test
// installs a BrowserRecorder to see which addresses would have been opened, so no browser
// starts during a test.
namespace talvoro {

void OpenInBrowser(const QUrl& address);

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
