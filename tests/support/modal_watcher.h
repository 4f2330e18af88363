#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers the modal windows a test opens: every 10 ms it looks at the active modal window
// and hands it to the test's handler once; at the deadline it rejects whatever is still
// open, so a wrong path fails the test instead of hanging it.
namespace talvoro::test {

class ModalWatcher {
  public:
    using Handler = std::function<void(QWidget* modal)>;
    explicit ModalWatcher(Handler handler, int deadlineMs = 20000);

    // The class names of the modal windows seen, in order.
    const QStringList& seen() const { return seen_; }

  private:
    void Poll();

    Handler handler_;
    QTimer timer_;
    QPointer<QWidget> last_;
    QStringList seen_;
    int remainingTicks_;
};

// Runs the event loop until `condition` holds; false when it still does not after
// `timeoutMs`.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

}  // namespace talvoro::test
