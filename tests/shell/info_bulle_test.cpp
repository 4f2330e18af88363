// The balloon tip's phases, stepped tick by tick.
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "shell/info_bulle.h"
#include "window_fixture.h"

namespace talvoro {
namespace {

using InfoBulle = test::WindowTest;

// The full height in pixels that the tip reaches when rising ends.
constexpr int kOpenHeight = 104;

// One past the last row of the primary screen's available area. The tip's bottom edge is expected
// to sit exactly there.
int WorkAreaBottom() {
    return QGuiApplication::primaryScreen()->availableGeometry().bottom() + 1;
}

// Ticks until the phase changes (or a generous number of ticks passed).
void TickUntilPhaseLeaves(TInfoBulle& tip, int phase) {
    // Calls the timer slot directly instead of waiting for the timer. It stops early once the
    // timer is inactive, and the 200-tick cap ends the loop if the phase never changes.
    for (int i = 0; i < 200 && tip.phase() == phase && tip.Timer->isActive(); ++i)
        tip.TimerTimer();
}

// After Say the tip is visible at zero height with a 10 ms timer. Each rising tick adds 2 pixels
// while the tip stays anchored to the bottom right of the work area. At full height the interval
// becomes the requested 5000 ms, and the next tick starts sinking at 10 ms again.
TEST_F(InfoBulle, RisesStaysForTheDelayAndSinks) {
    TInfoBulle tip;
    tip.Say("来电", "13800138000", 5000, TInfoClick::icNone);
    EXPECT_EQ(tip.height(), 0);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_TRUE(tip.Timer->isActive());
    EXPECT_EQ(tip.Timer->interval(), 10);

    tip.TimerTimer();
    EXPECT_EQ(tip.height(), 2);
    EXPECT_EQ(tip.y() + tip.height(), WorkAreaBottom());
    EXPECT_EQ(tip.x() + tip.width(),
              QGuiApplication::primaryScreen()->availableGeometry().right() + 1);

    TickUntilPhaseLeaves(tip, TInfoBulle::Rising);
    EXPECT_EQ(tip.phase(), TInfoBulle::Open);
    EXPECT_EQ(tip.height(), kOpenHeight);
    EXPECT_EQ(tip.Timer->interval(), 5000);

    tip.TimerTimer();
    EXPECT_EQ(tip.phase(), TInfoBulle::Sinking);
    EXPECT_EQ(tip.Timer->interval(), 10);
    // The spy is attached only now, so a count of one shows that sunk fires once, at the end of
    // sinking.
    QSignalSpy sunk(&tip, &TInfoBulle::sunk);
    TickUntilPhaseLeaves(tip, TInfoBulle::Sinking);
    EXPECT_EQ(tip.height(), 0);
    EXPECT_FALSE(tip.Timer->isActive());
    EXPECT_EQ(sunk.count(), 1);
}

TEST_F(InfoBulle, ShowsMarkupLookingTextAsWritten) {
    TInfoBulle tip;
    tip.Say("<b>通知</b>", "<a href=\"x\">充值</a> &lt; 5", 5000, TInfoClick::icNone);
    for (const QLabel* label : {tip.Label1, tip.Label2})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(tip.Label2->text(), "<a href=\"x\">充值</a> &lt; 5");
}

// With a negative delay the timer stops once the tip is open. Only the left click on Label2 starts
// the sink.
TEST_F(InfoBulle, NegativeDelayStaysOpenUntilALeftClick) {
    TInfoBulle tip;
    tip.Say("广告", "充100送100", -1, TInfoClick::icWebSite);
    EXPECT_EQ(tip.fClick, TInfoClick::icWebSite);
    TickUntilPhaseLeaves(tip, TInfoBulle::Rising);
    EXPECT_EQ(tip.phase(), TInfoBulle::Open);
    EXPECT_FALSE(tip.Timer->isActive());

    QTest::mouseClick(tip.Label2, Qt::LeftButton);
    EXPECT_EQ(tip.phase(), TInfoBulle::Sinking);
    EXPECT_TRUE(tip.Timer->isActive());
    EXPECT_EQ(tip.Timer->interval(), 10);
    TickUntilPhaseLeaves(tip, TInfoBulle::Sinking);
    EXPECT_EQ(tip.height(), 0);
}

// Five ticks give a height of 10 at 2 pixels per tick. The timer is stopped by hand so that the
// right click is what restarts it, and phase and height must stay as they were.
TEST_F(InfoBulle, RightClickOnlyRestartsTheTicking) {
    TInfoBulle tip;
    tip.Say("来电", "x", 8000, TInfoClick::icNone);
    for (int i = 0; i < 5; ++i)
        tip.TimerTimer();
    tip.Timer->stop();
    QTest::mouseClick(&tip, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(tip.phase(), TInfoBulle::Rising);
    EXPECT_EQ(tip.height(), 10);
    EXPECT_TRUE(tip.Timer->isActive());
    EXPECT_EQ(tip.Timer->interval(), 10);

    // During the open time a right click shortens it to one quick tick, then it sinks.
    TickUntilPhaseLeaves(tip, TInfoBulle::Rising);
    QTest::mouseClick(tip.Label1, Qt::RightButton);
    EXPECT_EQ(tip.phase(), TInfoBulle::Open);
    EXPECT_EQ(tip.Timer->interval(), 10);
    tip.TimerTimer();
    EXPECT_EQ(tip.phase(), TInfoBulle::Sinking);
}

// One tip is reused. Seven ticks first raise it partway, and each Say must then reset the height
// to zero and restart rising. The black cases differ from the red one by being shorter, by having
// the same word later in the title, or by being English.
TEST_F(InfoBulle, ErrorTitlesAreRedAndANewTipStartsOver) {
    TInfoBulle tip;
    struct Case {
        const char* title;
        QColor colour;
    } cases[] = {{"错误：余额不足", QColor(255, 0, 0)},
                 {"错", Qt::black},
                 {"提示错误", Qt::black},
                 {"Error", Qt::black}};
    for (const auto& c : cases) {
        for (int i = 0; i < 7; ++i)
            tip.TimerTimer();
        tip.Say(c.title, "text", 5000, TInfoClick::icNone);
        EXPECT_EQ(tip.height(), 0) << c.title;
        EXPECT_EQ(tip.phase(), TInfoBulle::Rising);
        EXPECT_EQ(tip.Label1->text(), c.title);
        EXPECT_EQ(tip.Label1->palette().color(QPalette::WindowText), c.colour) << c.title;
    }
}

}  // namespace
}  // namespace talvoro
