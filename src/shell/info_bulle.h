#pragma once

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWidget>

// The balloon tip: a small window that rises from the bottom-right corner of the screen's
// work area, stays open for a while and sinks again, announcing incoming calls and
// advertisements. Created once and reused; it is never hidden, only shrunk to height 0.
namespace talvoro {

// What the caller would like a click to do; kept with the tip but not acted on.
enum class TInfoClick { icNone, icShow, icWebSite };

class TInfoBulle : public QWidget {
    Q_OBJECT

  public:
    enum Phase { Rising = 0, Open = 1, Sinking = 2 };

    explicit TInfoBulle(QWidget* parent = nullptr);

    // Starts showing `s1` as title and `s2` as text; returns at once. `Delay` is how long
    // the tip stays fully open in milliseconds, negative for "until clicked".
    void Say(const QString& s1, const QString& s2, int Delay, TInfoClick Click);

    // One tick of the animation clock.
    void TimerTimer();

    int phase() const { return phase_; }
    int fDelay = 0;
    TInfoClick fClick = TInfoClick::icNone;

    QFrame* RzPanel1;
    QLabel* Label1;
    QLabel* Label2;
    QTimer* Timer;

  signals:
    // The tip has sunk to height 0.
    void sunk();

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int OpenHeight() const;
    void SetHeight(int height);
    int WorkAreaBottom() const;

    int phase_ = Rising;
};

}  // namespace talvoro
