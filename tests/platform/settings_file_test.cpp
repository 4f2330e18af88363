/*
 * Checks SettingsFile, a per-user name=value store. Names match regardless of case and keep their
 * first spelling. Values round-trip exactly, unstorable names are refused, damaged lines are
 * skipped, and the file is owner-only. A file that exists but cannot be read is never overwritten.
 * The fixture gives each test a path whose Talvoro folder does not yet exist. The cross-process
 * tests use DefaultPath and platform_probe: a write by one process must be seen by another's next
 * read, and a writer killed mid-write must never leave a broken file.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcess>
#include <QThread>
#include <random>

#include "platform/settings_file.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

class SettingsFileTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Nothing creates the Talvoro folder here; a successful Write has to make it.
    SettingsFile settings{dir.path() / "Talvoro" / "settings.conf"};
};

TEST_F(SettingsFileTest, AbsentReadsEmptyAndNothingIsCreated) {
    EXPECT_EQ(settings.Read("language"), "");
    EXPECT_FALSE(std::filesystem::exists(settings.path()));
}

TEST_F(SettingsFileTest, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(settings.Write("sipUserName", "8001"));
    EXPECT_EQ(settings.Read("sipuserName"), "8001");
    ASSERT_TRUE(settings.Write("SIPUSERNAME", "8002"));
    EXPECT_EQ(settings.Read("sipUserName"), "8002");
    // The stored line keeps the first spelling, sipUserName, and only the value is replaced. The
    // file ends with a newline.
    EXPECT_EQ(ReadFileBytes(settings.path()), "sipUserName=8002\n");
}

TEST_F(SettingsFileTest, ValuesRoundTripExactly) {
    // Values containing '=', CR/LF, edge spaces, tabs, backslashes and a literal backslash-n must
    // each come back byte for byte after being written.
    const char* values[] = {"",       "a=b=c",   "line1\nline2", "cr\r\nlf",
                            "  lead", "trail  ", "简体中文",     "back\\slash\\",
                            "\\n",    "=",       "繁體 \t tab"};
    int i = 0;
    for (const char* v : values)
        ASSERT_TRUE(settings.Write("v" + std::to_string(i++), v));
    i = 0;
    for (const char* v : values)
        EXPECT_EQ(settings.Read("v" + std::to_string(i++)), v);
}

TEST_F(SettingsFileTest, CodePage936ValueIsStoredAsUtf8) {
    // These bytes are not valid UTF-8. Write takes them as CP936, and Read returns the converted
    // UTF-8 text the test expects.
    ASSERT_TRUE(settings.Write("name", "\xB3\xC9\xB9\xA6"));
    EXPECT_EQ(settings.Read("name"), "成功");
}

TEST_F(SettingsFileTest, RefusesNamesThatCannotBeStored) {
    // Empty names, '=' or line breaks in a name, and a NUL inside a value are all refused. No
    // refused write creates the file.
    for (const char* name : {"", "a=b", "a\nb", "a\rb"})
        EXPECT_FALSE(settings.Write(name, "x"));
    EXPECT_FALSE(settings.Write("nul", std::string("a\0b", 3)));
    EXPECT_FALSE(std::filesystem::exists(settings.path()));
}

TEST_F(SettingsFileTest, DamagedLineIsSkippedAndEveryGoodLineKept) {
    // Each damaged line sits between two good lines. The last good line has no trailing newline,
    // so an unterminated final line must still be read.
    const std::string damaged[] = {"no equals sign\n", "a=bad\\escape\n", "a=\xFF\xFE\n",
                                   std::string("a=b\0c\n", 6), "=value\n"};
    for (const auto& line : damaged) {
        WriteFileBytes(settings.path(), "language=English\n" + line + "UserName=8001");
        EXPECT_EQ(settings.Read("language"), "English");
        EXPECT_EQ(settings.Read("UserName"), "8001");
        EXPECT_EQ(settings.Read("a"), "");
        // Rewriting drops the damaged line, keeps the good lines in their order, and appends the
        // new key.
        ASSERT_TRUE(settings.Write("historycount", "2"));
        EXPECT_EQ(ReadFileBytes(settings.path()),
                  "language=English\nUserName=8001\nhistorycount=2\n");
    }
}

TEST_F(SettingsFileTest, WriterRemovesOnlyItsOwnLeftoverTemporaries) {
    ASSERT_TRUE(settings.Write("a", "1"));
    const auto folder = settings.path().parent_path();
    // Only a name that looks like the writer's temporary, settings.conf.tmp- plus a suffix, is
    // removed by the next write. A look-alike such as .backup stays.
    for (const char* name : {"settings.conf.backup", "settings.conf.tmp-Ab12Cd"})
        WriteFileBytes(folder / name, "kept?");
    ASSERT_TRUE(settings.Write("a", "2"));
    EXPECT_TRUE(std::filesystem::exists(folder / "settings.conf.backup"));
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.conf.tmp-Ab12Cd"));
}

TEST_F(SettingsFileTest, UnwritableFolderLosesTheWriteSilently) {
    // Root ignores the 0500 mode, so the refused write could not be seen.
    if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    std::filesystem::create_directories(settings.path().parent_path());
    chmod(settings.path().parent_path().c_str(), 0500);
    EXPECT_FALSE(settings.Write("a", "b"));
    EXPECT_EQ(settings.Read("a"), "");
    // Restores write permission so TempDir can delete the folder.
    chmod(settings.path().parent_path().c_str(), 0700);
}

// Files this thread may not read, even as root: without the capabilities that let root
// read anything, for as long as it lives (capabilities belong to the thread).
class WithoutReadOverride {
  public:
    WithoutReadOverride() {
        // With version 3 headers the capabilities fill two data structs, so both are saved. Both
        // capability numbers are below 32, so clearing them in the first word's effective set is
        // enough.
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header_, lowered);
    }
    // Restores the saved sets when the scope ends, so the rest of this thread keeps root's read
    // override.
    ~WithoutReadOverride() { syscall(SYS_capset, &header_, saved_); }

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// A file that is there but cannot be read holds settings the writer cannot see: replacing
// it with the one value being written would lose all of them.
TEST_F(SettingsFileTest, UnreadableFileIsKeptAndTheWriteRefused) {
    ASSERT_TRUE(settings.Write("language", "English"));
    ASSERT_TRUE(settings.Write("userList0", "8001"));
    const std::string kept = ReadFileBytes(settings.path());
    // Mode 0 denies even the owner. With the override capabilities lowered, root is denied too.
    ASSERT_EQ(chmod(settings.path().c_str(), 0), 0);
    {
        WithoutReadOverride unprivileged;
        EXPECT_EQ(settings.Read("language"), "");
        std::error_code failure;
        // The write is refused with permission_denied in the optional error code, instead of
        // replacing a file whose settings it cannot see.
        EXPECT_FALSE(settings.Write("MicVolume", "100", &failure));
        EXPECT_EQ(failure, std::errc::permission_denied);
    }
    ASSERT_EQ(chmod(settings.path().c_str(), 0600), 0);
    // Identical bytes after restoring the mode show that both earlier settings survived.
    EXPECT_EQ(ReadFileBytes(settings.path()), kept);
}

TEST_F(SettingsFileTest, FileIsPrivateToTheUser) {
    ASSERT_TRUE(settings.Write("sipPassWord", "secret"));
    struct stat st {};
    ASSERT_EQ(stat(settings.path().c_str(), &st), 0);
    // Only the owner's permission bits may be set; group and others get none.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

QString Probe() {
    return QString(TALVORO_BIN_DIR) + "/platform_probe";
}

// Runs the probe to completion within 10 s, expects exit status 0, and returns what it printed.
QByteArray RunProbe(const QStringList& args) {
    QProcess p;
    p.start(Probe(), args);
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    return p.readAllStandardOutput();
}

TEST(SettingsAcrossProcesses, WhatOneProcessWritesTheNextReadOfAnotherSees) {
    SettingsFile settings(SettingsFile::DefaultPath());
    // The probe writes under one spelling of the name and this process reads under another. This
    // checks case-insensitive matching across processes as well.
    RunProbe({"write", "sipuserName", "张三 8001"});
    EXPECT_EQ(settings.Read("sipUserName"), "张三 8001");
    ASSERT_TRUE(settings.Write("AccList0", "next"));
    EXPECT_EQ(RunProbe({"read", "acclist0"}).toStdString(), "next");
}

TEST(SettingsAcrossProcesses, KilledWriterNeverLeavesABrokenFile) {
    SettingsFile settings(SettingsFile::DefaultPath());
    ASSERT_TRUE(settings.Write("keep", "值=kept"));
    // The fixed seed makes the kill delays, 1 to 40 ms, the same on every run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMs(1, 40);
    for (int round = 0; round < 40; ++round) {
        QProcess writer;
        writer.start(Probe(), {"churn"});
        ASSERT_TRUE(writer.waitForStarted());
        QThread::msleep(delayMs(random));
        writer.kill();
        writer.waitForFinished();
        // A kill at any moment must leave the earlier value intact, including the '=' inside it.
        ASSERT_EQ(settings.Read("keep"), "值=kept") << "round " << round;
    }
    // Shows that at least one churn write completed across the 40 rounds, so the kills did land
    // during real writing.
    EXPECT_FALSE(settings.Read("counter").empty());
    ASSERT_TRUE(settings.Write("keep", "again"));
    // After one more write, only the settings file and its lock file may remain. Temporaries left
    // by killed writers must have been cleaned up.
    for (const auto& entry : std::filesystem::directory_iterator(settings.path().parent_path()))
        EXPECT_TRUE(entry.path() == settings.path() ||
                    entry.path().filename() == "settings.conf.lock")
            << "left behind: " << entry.path();
}

}  // namespace
}  // namespace talvoro
