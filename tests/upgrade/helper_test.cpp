#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "support/temp_dir.h"
#include "upgrade/helper/upgrade_helper.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

TEST(ParseHelperCommand, SplitsTargetParametersAndMode) {
    struct Case {
        std::vector<std::string> args;
        std::string target;
        std::string params;
        bool external;
    } cases[] = {
        {{"/opt/talvoro/talvoro", "+/afterupgrade0"},
         "/opt/talvoro/talvoro",
         "/afterupgrade",
         false},
        {{"/opt/my", "apps/talvoro", "+/afterupgrade1"},
         "/opt/my apps/talvoro",
         "/afterupgrade",
         true},
        {{"/opt/my apps/talvoro", "+/afterupgrade", "-x0"},
         "/opt/my apps/talvoro",
         "/afterupgrade -x",
         false},
        {{"/opt/c++/talvoro", "+0"}, "/opt/c++/talvoro", "", false},
        {{"/opt/talvoro/talvoro"}, "/opt/talvoro/talvoro", "", false},
    };
    for (const auto& c : cases) {
        auto command = ParseHelperCommand(c.args);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->target, c.target);
        EXPECT_EQ(command->restartParams, c.params) << c.target;
        EXPECT_EQ(command->externalSetup, c.external) << c.target;
        EXPECT_EQ(command->folder, fs::path(c.target).parent_path());
    }
    EXPECT_FALSE(ParseHelperCommand({}));
}

class PutFilesInPlaceTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(folder);
        WriteFileBytes(folder / "talvoro", "old client");
        fs::permissions(folder / "talvoro", fs::perms(0755));
        WriteFileBytes(folder / "lang.ini", "old ini");
    }
    THelperCommand Command(bool external) {
        return *ParseHelperCommand(
            {(folder / "talvoro").string(), external ? "+/afterupgrade1" : "+/afterupgrade0"});
    }
    mode_t Mode(const fs::path& file) {
        struct stat info {};
        stat(file.c_str(), &info);
        return info.st_mode & 0777;
    }

    TempDir temp;
    fs::path folder = temp.path() / "my app";
};

TEST_F(PutFilesInPlaceTest, ReplacesEveryDownloadedFileKeepingPermissions) {
    WriteFileBytes(folder / "talvoro.uTMP", "new client");
    WriteFileBytes(folder / "lang.ini.uTMP", "new ini");
    WriteFileBytes(folder / "added.dat.uTMP", "added");
    WriteFileBytes(folder / "added-tool.uTMP",
                   "\x7f"
                   "ELF\2\1\1");
    WriteFileBytes(folder / "added.sh.uTMP", "#!/bin/sh\n");
    WriteFileBytes(folder / "lang.ini.uPART", "half a down");  // still downloading
    WriteFileBytes(folder / ".uTMP", "no name");
    WriteFileBytes(folder / "..uTMP", "dot");
    WriteFileBytes(folder / "sub" / "deep.uTMP", "not searched");

    EXPECT_FALSE(PutFilesInPlace(Command(false)));

    EXPECT_EQ(ReadFileBytes(folder / "talvoro"), "new client");
    EXPECT_EQ(Mode(folder / "talvoro"), 0755u);  // still executable
    EXPECT_EQ(ReadFileBytes(folder / "lang.ini"), "new ini");
    EXPECT_EQ(ReadFileBytes(folder / "added.dat"), "added");
    EXPECT_EQ(Mode(folder / "added.dat"), 0644u);
    EXPECT_EQ(Mode(folder / "added-tool"), 0755u);  // new programs can be run
    EXPECT_EQ(Mode(folder / "added.sh"), 0755u);
    EXPECT_TRUE(fs::exists(folder / "lang.ini.uPART"));
    EXPECT_FALSE(fs::exists(folder / "talvoro.uTMP"));
    EXPECT_TRUE(fs::exists(folder / ".uTMP"));  // names of the folder itself stay untouched
    EXPECT_TRUE(fs::exists(folder / "..uTMP"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "deep.uTMP"));
}

TEST_F(PutFilesInPlaceTest, ExternalSetupChoosesTheDownloadedSetupProgram) {
    WriteFileBytes(folder / "setup.exe.uTMP", "#!/bin/sh\n");
    WriteFileBytes(folder / "readme.txt.uTMP", "text");
    auto setup = PutFilesInPlace(Command(true));
    ASSERT_TRUE(setup);
    EXPECT_EQ(*setup, folder / "setup.exe");
    EXPECT_TRUE(Mode(*setup) & S_IXUSR);

    // When the client itself has a new version, no setup program is run.
    WriteFileBytes(folder / "setup.exe.uTMP", "#!/bin/sh\n");
    WriteFileBytes(folder / "talvoro.uTMP", "new client");
    EXPECT_FALSE(PutFilesInPlace(Command(true)));
    EXPECT_FALSE(PutFilesInPlace(Command(false)));
}

TEST(WaitUntilProgramEnded, ReturnsOnlyAfterTheProgramHasExited) {
    TempDir temp;
    fs::path program = temp.path() / "my app" / "client";
    fs::create_directories(program.parent_path());
    fs::copy_file(fs::path(TALVORO_BIN_DIR) / "upgrade_stand_in", program);
    int pid = StartProgram(program, "");
    ASSERT_GT(pid, 0);
    while (ReadFileBytes(program.parent_path() / "runs.log").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread quitter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WriteFileBytes(program.parent_path() / "quit", "");
    });
    WaitUntilProgramEnded(program);
    EXPECT_EQ(ReadFileBytes(program.parent_path() / "runs.log"), "old\nended\n");
    quitter.join();
    waitpid(pid, nullptr, 0);

    WaitUntilProgramEnded(temp.path() / "absent");  // returns at once
}

TEST(RunHelper, WithoutACommandSaysWhatItIsForAndEndsWithStatusTwo) {
    TempDir temp;
    fs::path said = temp.path() / "stderr";
    std::string helper = std::string(TALVORO_BIN_DIR) + "/" + kInstalledHelperName;
    for (const char* args : {"", " --help"}) {
        int status = std::system((helper + args + " 2> " + said.string() + " >/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        EXPECT_NE(ReadFileBytes(said).find("self-upgrading part"), std::string::npos) << args;
    }
}

}  // namespace
}  // namespace talvoro
