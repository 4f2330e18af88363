// Animated pictures rest once a round has shown that nothing on them changes.
#include <QLabel>
#include <QMovie>
#include <QSignalSpy>
#include <QTest>

#include "shell/animated_picture.h"
#include "window_fixture.h"

namespace talvoro {
namespace {

using AnimatedPicture = test::WindowTest;

QString Fixture(const char* name) {
    return QStringLiteral(TALVORO_SOURCE_DIR "/tests/shell/data/") + name;
}

// Both pictures loop forever, 50 ms a frame: `still` shows one colour three times, `moving`
// two colours in turn.
TEST_F(AnimatedPicture, RestsWhenNoFrameDiffersAndKeepsMovingOtherwise) {
    struct Case {
        const char* file;
        bool running;
    };
    for (const Case& c : {Case{"still.gif", false}, Case{"moving.gif", true}}) {
        SCOPED_TRACE(c.file);
        QLabel label;
        label.show();
        QMovie* movie = PlayAnimatedPicture(&label, Fixture(c.file));
        QSignalSpy frames(movie, &QMovie::frameChanged);
        QTest::qWait(600);  // several rounds
        EXPECT_EQ(movie->state() == QMovie::Running, c.running);
        EXPECT_FALSE(label.movie()->currentPixmap().isNull());
        if (!c.running) {
            EXPECT_LE(frames.count(), 4);  // one round, then the first frame again
        }
    }
}

}  // namespace
}  // namespace talvoro
