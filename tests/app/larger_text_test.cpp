// A user who needs larger text makes the desktop's font half as large again: every window,
// dialog and panel still shows its texts whole and apart, in each language, as it does at
// the usual font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QTabWidget>

#include "app/every_dialog.h"
#include "app/main_window.h"
#include "app/signed_in_main_window.h"
#include "protocol/client_state.h"
#include "services/service_group.h"
#include "shell/info_bulle.h"
#include "shell/language.h"
#include "support/text_fit.h"

namespace talvoro {
namespace {

// The window's clipped and overlapping texts. The promotions line scrolls, so it may be
// longer than its place.
QStringList Misfits(const QWidget* window) {
    QStringList misfits = test::ClippedTexts(window).split('\n', Qt::SkipEmptyParts);
    misfits.removeIf([](const QString& text) { return text.startsWith("RzLabelYH("); });
    misfits << test::OverlappingTexts(window).split('\n', Qt::SkipEmptyParts);
    return misfits;
}

// The same on every page the window shows in turn: each tab of its tab pages and each
// service group opened.
std::string MisfitsOnEveryPage(QWidget* window) {
    QStringList misfits = Misfits(window);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(window)) continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown || !tabs->isTabVisible(i)) continue;
            tabs->setCurrentIndex(i);
            misfits << Misfits(window);
        }
        tabs->setCurrentIndex(shown);
    }
    for (ServiceGroup* group : window->findChildren<ServiceGroup*>()) {
        if (!group->isVisibleTo(window)) continue;
        group->Open();
        QApplication::sendPostedEvents();  // the bar lays the opened group out
        misfits << Misfits(window);
        group->Close();
    }
    misfits.removeDuplicates();
    return misfits.join('\n').toStdString();
}

// The parameter: how many times larger the application's font is than usual.
class LargerTextTest : public test::SignedInMainWindowTest,
                       public testing::WithParamInterface<double> {
  protected:
    // The windows are built after the font has grown, as they are at a start with it.
    void SetUp() override {
        QFont larger = designFont_;
        larger.setPointSizeF(designFont_.pointSizeF() * GetParam());
        QApplication::setFont(larger);
        SignedInMainWindowTest::SetUp();
    }
    void TearDown() override {
        SignedInMainWindowTest::TearDown();
        QApplication::setFont(designFont_);
    }

    const QFont designFont_ = QApplication::font();
};

TEST_P(LargerTextTest, EveryWindowShowsItsTextsWholeInEachLanguage) {
    test::ExpectEveryWindowFine(*main_, MisfitsOnEveryPage, [] {
        // The balloon tip of an incoming call, risen.
        TInfoBulle tip;
        tip.Say(LangText("sip", "SipCaption"), LangText("sip", "SipHint03") + ":13800138000", -1,
                TInfoClick::icNone);
        tip.Timer->stop();
        while (tip.phase() == TInfoBulle::Rising)
            tip.TimerTimer();
        EXPECT_EQ(Misfits(&tip).join('\n').toStdString(), "") << "balloon tip";
    });
}

INSTANTIATE_TEST_SUITE_P(Fonts, LargerTextTest, testing::Values(1.0, 1.5));

}  // namespace
}  // namespace talvoro
