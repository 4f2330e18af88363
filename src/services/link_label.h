#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A text drawn as a link that reports a click.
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

}  // namespace talvoro
