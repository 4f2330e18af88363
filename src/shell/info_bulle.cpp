/*
 * Implements the balloon tip as a frameless, always-on-top tool window that never takes focus, at
 * the right edge of the primary screen's work area. SetHeight keeps the window's bottom on the
 * work area's bottom, so growing the height raises the top. One timer drives three phases: Say
 * starts Rising from height 0, with 2 pixels added per 10 ms tick up to OpenHeight; Open waits
 * fDelay; Sinking removes 2 pixels per tick and emits sunk at height 0.
 */
#include "shell/info_bulle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "shell/design_scale.h"
#include "shell/skin.h"

namespace talvoro {
namespace {

constexpr int kDesignWidth = 202;
constexpr int kDesignHeight = 111;
constexpr int kTickMs = 10;
// 2 pixels every 10 ms is 200 pixels a second: a 104-pixel tip rises in 52 ticks, about half a
// second.
constexpr int kStep = 2;

// The background: a soft vertical gradient with a raised inner edge, and the program's
// icon in the top-left corner.
class TipPanel : public QFrame {
  public:
    explicit TipPanel(QWidget* parent) : QFrame(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The gradient spans at least the design height, so a partly risen tip shows the same
        // colours as the full one.
        QLinearGradient gradient(0, 0, 0, std::max(height(), Scaled(kDesignHeight)));
        gradient.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        gradient.setColorAt(1, QColor(0xCF, 0xE6, 0xFA));
        painter.fillRect(rect(), gradient);
        painter.setPen(QColor(0x7F, 0xB2, 0xE5));
        // Shrunk by one pixel, so the outline's right and bottom lines fall inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(Qt::white);
        painter.drawLine(1, 1, width() - 2, 1);
        painter.drawLine(1, 1, 1, height() - 2);
        QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) icon.paint(&painter, Scaled(QRect(6, 6, 16, 16)));
    }
};

}  // namespace

TInfoBulle::TInfoBulle(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setObjectName("InfoBulle");
    // Together with WindowDoesNotAcceptFocus, showing the tip does not take focus from the window
    // the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedWidth(Scaled(kDesignWidth));
    // Lets the window shrink to height 0, the state it rests in between tips.
    setMinimumHeight(0);

    RzPanel1 = new TipPanel(this);
    RzPanel1->setObjectName("RzPanel1");
    RzPanel1->setGeometry(Scaled(QRect(0, 0, kDesignWidth, kDesignHeight)));

    Label1 = new QLabel(RzPanel1);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    Label1->setGeometry(Scaled(QRect(26, 7, 160, 13)));  // right of the icon
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    Label2 = new QLabel(RzPanel1);
    Label2->setObjectName("Label2");
    Label2->setTextFormat(Qt::PlainText);
    Label2->setGeometry(Scaled(QRect(24, 26, 169, 71)));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(kTickMs);
    connect(Timer, &QTimer::timeout, this, &TInfoBulle::TimerTimer);

    // Just below the visible part of the work area, at its right edge.
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // area.right() is the last column inside the work area, so right() + 1 - width puts the tip
    // flush with its right edge.
    setGeometry(area.right() + 1 - width(), WorkAreaBottom(), width(), 0);
}

int TInfoBulle::WorkAreaBottom() const {
    // bottom() is the last row inside the area; + 1 is the first row below it.
    return QGuiApplication::primaryScreen()->availableGeometry().bottom() + 1;
}

int TInfoBulle::OpenHeight() const {
    // At a scale of 1: 71 + 13 + 20 = 104 pixels.
    return Label2->height() + Label1->height() + Scaled(20);
}

void TInfoBulle::SetHeight(int height) {
    setGeometry(x(), WorkAreaBottom() - height, width(), height);
    // The labels keep their positions on the panel, so the top of the tip shows first as it rises.
    RzPanel1->resize(width(), std::max(height, 0));
}

void TInfoBulle::Say(const QString& s1, const QString& s2, int Delay, TInfoClick Click) {
    // A new Say restarts from height 0, also while an earlier tip is still showing.
    SetHeight(0);
    fDelay = Delay;
    fClick = Click;
    show();
    phase_ = Rising;
    Timer->setInterval(kTickMs);
    Timer->start();
    Label1->setText(s1);
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText,
                     s1.startsWith(QStringLiteral("错误")) ? QColor(255, 0, 0) : QColor(Qt::black));
    Label1->setPalette(palette);
    Label2->setText(s2);
}

void TInfoBulle::TimerTimer() {
    switch (phase_) {
        case Rising:
            SetHeight(height() + kStep);
            // A negative delay stops the timer, leaving the tip open until a click; otherwise the
            // next tick comes after fDelay and enters the Open case.
            if (height() >= OpenHeight()) {
                phase_ = Open;
                if (fDelay < 0)
                    Timer->stop();
                else
                    Timer->setInterval(fDelay);
            }
            update();
            break;
        case Open:
            // The open time has already passed by the time this tick runs; it only switches to
            // sinking at the fast interval.
            phase_ = Sinking;
            Timer->setInterval(kTickMs);
            break;
        case Sinking:
            // Clamped at 0, so the last step cannot leave a negative height.
            SetHeight(std::max(0, height() - kStep));
            update();
            if (height() <= 0) {
                Timer->stop();
                emit sunk();
            }
            break;
    }
}

// A left click closes the tip; any click restarts the quick ticking, so a click during
// the open time ends it at the next tick.
void TInfoBulle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) phase_ = Sinking;
    // Start is needed because a tip open until clicked has its timer stopped.
    Timer->setInterval(kTickMs);
    Timer->start();
}

}  // namespace talvoro
