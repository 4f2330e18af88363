#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRegion>
#include <QWidget>

// The drawn skin of the program's windows: rounded window regions, the gradient title and
// footer pictures and the small picture buttons. Everything is painted; no image files.
namespace talvoro {

inline constexpr QColor kBorderBlue{0, 0, 255};

// The pixels of `rect` with its corners rounded by ellipses of `ellipseWidth` ×
// `ellipseHeight`, row by row, so that a window shaped with it keeps crisp corners.
QRegion RoundedRegion(const QRect& rect, int ellipseWidth, int ellipseHeight);

// A stretched decorative picture: a vertical gradient with a light sheen line.
class SkinPicture : public QWidget {
  public:
    enum class Kind { TitleBar, Footer };
    SkinPicture(Kind kind, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
};

// A flat button drawn with a glyph (window buttons) or a caption on a rounded gradient
// (dialog buttons), with hover and pressed states.
// The blue 1-pixel border of a skinned window, painted above the window's children so that
// controls at the edges never hide it. Its owner keeps it over the whole window. A
// `bottomLeftEllipse` above zero also draws that corner's wider arc.
class FrameLine : public QWidget {
  public:
    FrameLine(QWidget* parent, int cornerEllipse, int bottomLeftEllipse = 0);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int cornerEllipse_;
    int bottomLeftEllipse_;
};

class SkinButton : public QAbstractButton {
  public:
    enum class Glyph { Caption, Minimise, Maximise, Restore, Close };
    SkinButton(Glyph glyph, QWidget* parent);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void PaintGlyph(QPainter& painter, const QRectF& box) const;
    void PaintCaption(QPainter& painter) const;

    Glyph glyph_;
    bool hover_ = false;
};

}  // namespace talvoro
