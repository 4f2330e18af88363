// Which layout a program folder belongs to, and so where the program reads and writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

TEST(Folders, LayoutOfAProgramFolder) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // made under the temporary root
        const char* program;               // the executable's folder, under the root
        InstallLayout expected;
    } cases[] = {
        {"build tree", {"build/bin/lang"}, "build/bin", InstallLayout::Portable},
        {"portable folder", {"talvoro/lang", "talvoro/data"}, "talvoro", InstallLayout::Portable},
        {"package", {"usr/bin", "usr/share/talvoro/lang"}, "usr/bin", InstallLayout::Package},
        {"lang beside a bin folder wins",
         {"usr/bin/lang", "usr/share/talvoro"},
         "usr/bin",
         InstallLayout::Portable},
        {"bin without the share folder", {"opt/bin"}, "opt/bin", InstallLayout::Portable},
        {"share folder but not a bin folder",
         {"usr/libexec", "usr/share/talvoro"},
         "usr/libexec",
         InstallLayout::Portable},
    };
    for (const auto& c : cases) {
        test::TempDir root;
        for (const char* folder : c.folders)
            fs::create_directories(root.path() / folder);
        EXPECT_EQ(LayoutOf(root.path() / c.program), c.expected) << c.name;
    }
}

// The tests run from the build tree, which is a portable install: one folder for all.
TEST(Folders, BuildTreeReadsAndWritesBesideTheExecutable) {
    EXPECT_EQ(CurrentLayout(), InstallLayout::Portable);
    EXPECT_EQ(ResourceFolder(), ProgramFolder());
    EXPECT_EQ(WritableFolder(), ProgramFolder());
    EXPECT_EQ(LibraryFolder(), ProgramFolder());
}

// Without a home or a configuration folder the settings go to the user's own folder in the
// temporary folder, not to a "Talvoro" folder every user shares.
TEST(Folders, WithoutAHomeSettingsGoToTheUsersPrivateTemporaryFolder) {
    const test::TempDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        environment.remove(name);
    environment.insert("TMPDIR", QString::fromStdString(temp.path().string()));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QString(TALVORO_BIN_DIR) + "/platform_probe", {"write", "Name", "value"});
    ASSERT_TRUE(probe.waitForFinished(5000));
    EXPECT_EQ(probe.exitCode(), 0);
    const fs::path own = temp.path() / ("talvoro-" + std::to_string(::getuid()));
    EXPECT_TRUE(fs::exists(own / "Talvoro" / "settings.conf"));
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(temp.path() / "Talvoro"));
}

}  // namespace
}  // namespace talvoro
