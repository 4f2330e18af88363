#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <memory>

namespace talvoro {
namespace {

TEST(InstanceLock, TwoProcessesStartedTogetherLeaveExactlyOneRunning) {
    std::unique_ptr<QProcess> processes[2];
    for (auto& p : processes) {
        p = std::make_unique<QProcess>();
        p->start(QString(TALVORO_BIN_DIR) + "/platform_probe", {"lock"});
    }
    for (auto& p : processes)
        ASSERT_TRUE(p->waitForStarted());
    // The loser ends by itself, silently and successfully; the winner keeps running.
    QDeadlineTimer deadline(5000);
    auto running = [&] {
        int n = 0;
        for (auto& p : processes)
            n += p->state() != QProcess::NotRunning;
        return n;
    };
    // QProcess notices an exit only inside its own wait calls.
    auto poll = [&] {
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) p->waitForFinished(10);
    };
    while (running() == 2 && !deadline.hasExpired())
        poll();
    QThread::msleep(300);
    poll();
    EXPECT_EQ(running(), 1);
    for (auto& p : processes) {
        if (p->state() == QProcess::NotRunning) {
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0);
            EXPECT_EQ(p->readAllStandardOutput(), "");
        }
    }
    for (auto& p : processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
    }
}

TEST(InstanceLock, IsFreeAgainWhenItsHolderEnds) {
    for (int i = 0; i < 2; ++i) {
        QProcess p;
        p.start(QString(TALVORO_BIN_DIR) + "/platform_probe", {"lock"});
        ASSERT_TRUE(p.waitForReadyRead(3000)) << "run " << i;
        EXPECT_EQ(p.readAllStandardOutput(), "locked\n");
        p.kill();
        p.waitForFinished();
    }
}

}  // namespace
}  // namespace talvoro
