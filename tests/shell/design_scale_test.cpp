// Designed geometry follows the application's font: unchanged at the usual font and below
// it, grown in step with a larger one.
#include "shell/design_scale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

namespace talvoro {
namespace {

class DesignScaleTest : public testing::Test {
  protected:
    void UseFontTimes(double factor) {
        QFont font = usual_;
        font.setPointSizeF(usual_.pointSizeF() * factor);
        QApplication::setFont(font);
    }
    ~DesignScaleTest() override { QApplication::setFont(usual_); }

    const QFont usual_ = QApplication::font();
};

TEST_F(DesignScaleTest, FollowsTheFontButNeverShrinks) {
    struct Case {
        double font, least, most;
    };
    const Case cases[] = {{1.0, 1.0, 1.0}, {0.7, 1.0, 1.0}, {1.5, 1.4, 1.65}, {2.0, 1.85, 2.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        UseFontTimes(c.font);
        EXPECT_GE(DesignScale(), c.least);
        EXPECT_LE(DesignScale(), c.most);
    }
    UseFontTimes(1.0);
    EXPECT_EQ(Scaled(QRect(31, 64, 269, 81)), QRect(31, 64, 269, 81));
}

// Controls that touch in the design still touch, however the edges round.
TEST_F(DesignScaleTest, NeighboursStayTouching) {
    UseFontTimes(1.5);
    for (int left = 0; left < 40; ++left) {
        const QRect first = Scaled(QRect(left, 3, 37, 25)),
                    second = Scaled(QRect(left + 37, 3, 143, 25));
        EXPECT_EQ(first.right() + 1, second.left()) << left;
        EXPECT_EQ(first.top(), second.top());
    }
}

}  // namespace
}  // namespace talvoro
