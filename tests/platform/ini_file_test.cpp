/*
 * Writes INI files byte for byte into a temporary folder and checks how IniFile reads them.
 * Section and key names match regardless of case, and a leading byte-order mark and comment lines
 * are skipped. Values lose surrounding spaces and one pair of quotes. CP936 bytes come back as
 * UTF-8, and a missing or default-constructed file yields the caller's default.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/ini_file.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

using test::TempDir;
using test::WriteFileBytes;

TEST(IniFile, ReadsLikeThePrivateProfileRoutines) {
    TempDir dir;
    WriteFileBytes(dir.path() / "a.ini",
                   "\xEF\xBB\xBF; comment\r\n"
                   "[Login]\r\n"
                   "caption = 登录 \r\n"
                   "Hint1=\"  quoted  \"\r\n"
                   "hint1=second wins never\r\n"
                   "equals=a=b\r\n"
                   "[main]\n"
                   "ok=确认\n"
                   "[login]\n"
                   "late=only in the second section\n");
    IniFile ini(dir.path() / "a.ini");
    // A repeated key keeps its first value, as hint1 shows. The key "late" sits only in a second
    // [login] section, so getting the default means that only the first section of a name is
    // searched.
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"login", "CAPTION", "登录"},  {"LOGIN", "hint1", "  quoted  "},
        {"Login", "equals", "a=b"},    {"Main", "OK", "确认"},
        {"login", "late", "default"},  {"nosuch", "ok", "default"},
        {"main", "nosuch", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected)
            << c.section << "/" << c.key;
    EXPECT_TRUE(ini.HasKey("MAIN", "ok"));
    EXPECT_FALSE(ini.HasKey("main", "cancel"));
}

TEST(IniFile, ReadsCodePage936Files) {
    TempDir dir;
    WriteFileBytes(dir.path() / "gbk.ini", Utf8ToCp936("[main]\ncaption=网络电话\n"));
    EXPECT_EQ(IniFile(dir.path() / "gbk.ini").ReadString("main", "caption"), "网络电话");
}

TEST(IniFile, MissingFileGivesTheDefault) {
    IniFile ini("/nonexistent/x.ini");
    EXPECT_FALSE(ini.IsOpen());
    EXPECT_EQ(ini.ReadString("main", "ok", "确认"), "确认");
    EXPECT_EQ(IniFile().ReadString("main", "ok"), "");
}

}  // namespace
}  // namespace talvoro
