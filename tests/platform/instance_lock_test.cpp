/*
 * Starts platform_probe in lock mode as child processes to check the single-instance lock. Of two
 * probes started together, exactly one must keep the lock. The lock must be free again once its
 * holder is killed. In a prepared temporary folder the lock is taken only where that folder
 * belongs to the user alone. Every probe that still holds the lock is killed and reaped before its
 * test ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/temp_dir.h"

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
    // Counts the probes that QProcess still sees as alive. That state changes only inside QProcess
    // wait calls, which is why the loops below poll.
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
    // Waits up to 5 s for one probe to end. If both are still running when the deadline passes,
    // the count check below fails.
    while (running() == 2 && !deadline.hasExpired())
        poll();
    // The pause and second poll give the winner time to end as well, if it were going to. A count
    // of 1 then shows that the winner really stayed.
    QThread::msleep(300);
    poll();
    EXPECT_EQ(running(), 1);
    // The probe that lost exits with status 0 and prints nothing, which is the probe's
    // kHeldElsewhere path.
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
        // The second run can print "locked" only if killing the first run released the lock.
        // Otherwise waitForReadyRead fails after 3 s.
        ASSERT_TRUE(p.waitForReadyRead(3000)) << "run " << i;
        EXPECT_EQ(p.readAllStandardOutput(), "locked\n");
        p.kill();
        p.waitForFinished();
    }
}

// Without a runtime folder the lock goes to the user's own folder in the temporary folder,
// made owner-only; one that is not the user's alone, or a lock file that is a link, leaves no
// lock to take, and nothing is created through the link.
TEST(InstanceLock, TakenOnlyInAFolderOfTheUsersAlone) {
    namespace fs = std::filesystem;
    // Names the per-user folder under TMPDIR from the real uid; for uid 1000 the name is
    // talvoro-1000.
    const std::string own = "talvoro-" + std::to_string(::getuid());
    struct Case {
        const char* name;
        std::function<void(const fs::path& temp)> prepare;
        bool runtimeFolder;  // XDG_RUNTIME_DIR names `temp` itself
        bool taken;
        bool needsRoot;
    } cases[] = {
        {"made fresh", [](const fs::path&) {}, false, true, false},
        {"open to others",
         [&](const fs::path& temp) {
             fs::create_directory(temp / own);
             // Mode 0777 makes the folder writable by others, so the lock must not be taken there.
             fs::permissions(temp / own, fs::perms::all);
         },
         false, false, false},
        {"a link to a private folder",
         [&](const fs::path& temp) {
             fs::create_directory(temp / "elsewhere");
             fs::permissions(temp / "elsewhere", fs::perms::owner_all);
             // The per-user name is a symlink whose target is private, and the folder is still
             // refused.
             fs::create_directory_symlink(temp / "elsewhere", temp / own);
         },
         false, false, false},
        {"another user's",
         [&](const fs::path& temp) {
             fs::create_directory(temp / own);
             fs::permissions(temp / own, fs::perms::owner_all);
             // Gives the folder to another owner, which needs root. A folder the user does not own
             // is refused.
             EXPECT_EQ(::chown((temp / own).c_str(), 65534, 65534), 0);
         },
         false, false, true},
        {"a lock file that is a link",
         [](const fs::path& temp) {
             // In this case the runtime folder holds a lock file that is a dangling symlink. The
             // checks below confirm that nothing appears at the symlink's target.
             fs::create_symlink(temp / "elsewhere.lock", temp / "Talvoro.lock");
         },
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can chown the folder away, so other runners skip that case.
        if (c.needsRoot && ::geteuid() != 0) continue;
        const test::TempDir temp;
        c.prepare(temp.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points TMPDIR at the fresh folder so the probe builds its lock path there.
        // XDG_RUNTIME_DIR is removed unless the case uses the folder itself as the runtime folder.
        environment.insert("TMPDIR", QString::fromStdString(temp.path().string()));
        if (c.runtimeFolder)
            environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(temp.path().string()));
        else
            environment.remove("XDG_RUNTIME_DIR");
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QString(TALVORO_BIN_DIR) + "/platform_probe", {"lock"});
        if (c.taken) {
            ASSERT_TRUE(probe.waitForReadyRead(5000)) << probe.readAllStandardError().toStdString();
            EXPECT_EQ(probe.readAllStandardOutput(), "locked\n");
            // A taken lock leaves the per-user folder with mode exactly 0700 and the lock file
            // inside it.
            EXPECT_EQ(fs::status(temp.path() / own).permissions(), fs::perms::owner_all);
            EXPECT_TRUE(fs::exists(temp.path() / own / "Talvoro.lock"));
            probe.kill();
        } else {
            // Each refusal ends the probe with status 1 and a reason on stderr. The link target
            // elsewhere.lock must not have been created.
            ASSERT_TRUE(probe.waitForFinished(5000));
            EXPECT_EQ(probe.exitCode(), 1);
            EXPECT_FALSE(probe.readAllStandardError().isEmpty());
            EXPECT_FALSE(fs::exists(temp.path() / "elsewhere.lock"));
        }
        // Reaps the killed probe in the taken case before TempDir removes the folder.
        probe.waitForFinished();
    }
}

}  // namespace
}  // namespace talvoro
