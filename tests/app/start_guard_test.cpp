// The program does not start where another user could share its lock or its files, and a
// second start hands a link to no one but the user's own client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/instance_channel.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

TEST(StartGuard, RefusesToRunWithoutItsLockOrOnAnotherUsersFolders) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> prepare;
        const char* reason;
        bool needsRoot;
    } cases[] = {
        {"a lock file that is a link",
         [](const fs::path& root) {
             fs::create_symlink(root / "elsewhere", root / "run" / "Talvoro.lock");
         },
         "single-instance lock", false},
        {"another user's settings folder",
         [](const fs::path& root) {
             fs::create_directories(root / "config" / "Talvoro");
             EXPECT_EQ(::chown((root / "config" / "Talvoro").c_str(), kNobody, kNobody), 0);
         },
         "belongs to another user", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        const test::TempDir root;
        fs::create_directory(root.path() / "run");
        fs::permissions(root.path() / "run", fs::perms::owner_all);
        c.prepare(root.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const auto in = [&](const char* folder) {
            return QString::fromStdString((root.path() / folder).string());
        };
        environment.insert("XDG_RUNTIME_DIR", in("run"));
        environment.insert("XDG_CONFIG_HOME", in("config"));
        environment.insert("HOME", in("home"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(TALVORO_BIN_DIR "/talvoro", QStringList{});
        // A client that runs anyway waits at its login window.
        if (!program.waitForFinished(20000)) {
            program.kill();
            program.waitForFinished();
            ADD_FAILURE() << "the client ran";
            continue;
        }
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_TRUE(program.readAllStandardError().contains(c.reason));
        EXPECT_FALSE(fs::exists(root.path() / "elsewhere"));
    }
}

// Another user's program listening where the client's socket should be hears nothing of
// the link, and the second start reports that no client answered.
TEST(StartGuard, ALinkGoesToNoOtherUsersListener) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as a second user";
    const test::TempDir dir;
    const std::string path = (dir.path() / "Talvoro.socket").string();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The listener: exits 0 when the connection closed without a byte.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setuid(kNobody) != 0 || ::listen(listener, 1) != 0)
            ::_exit(2);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "+", 1);
        const int peer = ::accept(listener, nullptr, nullptr);
        char line[64];
        if (::read(peer, line, sizeof line) <= 0) ::_exit(0);
        [[maybe_unused]] const ssize_t answered = ::write(peer, "ok\n", 3);
        ::_exit(1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(HandOver(QString::fromStdString(path), "tel:88880001", 5s));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the listener heard the link";
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace talvoro
