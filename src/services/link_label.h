#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A text drawn as a link that reports a click; the web addresses it opens go to the
// desktop browser.
namespace talvoro {

class LinkLabel : public QLabel {
    Q_OBJECT

  public:
    explicit LinkLabel(QWidget* parent = nullptr);
    void SetColour(const QColor& colour);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Opens `address` in the desktop browser when it is an http or https address with a host;
// anything else (a local file, another program's scheme) is not opened. True when it was
// handed on.
bool OpenWebAddress(const QString& address);

}  // namespace talvoro
