/*
 * Checks the update-information parser and its helpers. It covers how #key=value entries are found
 * anywhere in the text, how numbered url keys build the file queue and pick their checksums, and
 * how the method and block values are read. It also covers how raw bytes with byte order marks or
 * code page 936 become CRLF text, and how versions, dates, web addresses and URL file names are
 * compared or derived.
 */
#include <gtest/gtest.h>

#include <QDate>

#include "platform/codepage.h"
#include "upgrade/update_info.h"

namespace talvoro {
namespace {

using Urls = std::vector<std::string>;

TEST(UpdateInfo, QueuesFilesByTheirNumbering) {
    struct Case {
        const char* text;
        Urls urls;
    } cases[] = {
        {"#url=http://h/a\r\n#url2=http://h/b\r\n", {"http://h/a", "http://h/b"}},
        // numbering goes on at 2 after "url" and "url1" is never read
        {"#url=http://h/a\r\n#url1=http://h/b\r\n", {"http://h/a"}},
        {"#url1=http://h/a\r\n#url2=http://h/b\r\n#url3=http://h/c\r\n",
         {"http://h/a", "http://h/b", "http://h/c"}},
        {"#url=http://h/a\r\n#url0=http://h/b\r\n#url3=http://h/c\r\n#url4=http://h/d",
         {"http://h/a", "http://h/b", "http://h/c", "http://h/d"}},
        {"#url=http://h/a\r\n#url3=http://h/c\r\n", {"http://h/a"}},
        {"#version=2\r\n", {}},
        {"#URL=http://h/Upper\r\n", {"http://h/Upper"}},   // key in capitals, value as written
        {"#url=http://h/a\tcomment\r\n", {"http://h/a"}},  // a tab ends the value
        {"#url=\r\n#url0=http://h/b", {"http://h/b"}},     // an empty value is no file
    };
    for (const auto& c : cases) {
        Urls urls;
        for (const auto& file : ParseUpdateInfo(c.text).files)
            urls.push_back(file.url);
        EXPECT_EQ(urls, c.urls) << c.text;
    }
}

// Checksum keys match without regard to case (SHA256_3). Each file takes the checksum of its own
// key: url takes sha256, url0 takes sha256_0, url3 takes sha256_3. url4 has no key and gets an
// empty checksum, and sha256_2 has no file.
TEST(UpdateInfo, EachFileTakesTheChecksumOfItsOwnKey) {
    TUpdateInfo info = ParseUpdateInfo(
        "#url=http://h/a\r\n#url0=http://h/b\r\n#url3=http://h/c\r\n#url4=http://h/d\r\n"
        "#SHA256_3=CC\r\n#sha256=aa\r\n#sha256_0=bb\r\n#sha256_2=unused\r\n");
    EXPECT_EQ(
        info.files,
        (std::vector<TReleaseFile>{
            {"http://h/a", "aa"}, {"http://h/b", "bb"}, {"http://h/c", "CC"}, {"http://h/d", ""}}));
}

// Keys match without regard to case. A plain value runs to the line end, spaces included. A brace
// block may span lines. "1x" yields method 1 from its first digit.
TEST(UpdateInfo, ReadsValuesAnywhereInTheText) {
    const char* text =
        "Release notes #VERSION=2012070201 and more\r\n"
        "#message={First line\r\nsecond line}\r\n"
        "#method=1x\r\n"
        "#date=07/03/2012\r\n"
        "#version=999\r\n";  // the first occurrence counts
    TUpdateInfo info = ParseUpdateInfo(text);
    EXPECT_EQ(info.version, "2012070201 and more");
    EXPECT_EQ(info.message, "First line\r\nsecond line");
    EXPECT_EQ(info.method, umUseExternalSetup);
    EXPECT_EQ(info.date, "07/03/2012");
    // An unclosed block takes the rest of the text.
    EXPECT_EQ(InfoBlockValue("#message={unclosed", "message"), "unclosed");
    EXPECT_EQ(InfoValue("#other=1", "version"), "");
    // A key begins at the "#" nearest to it; a block is the first value that opens one.
    EXPECT_EQ(InfoValue("#note#url=http://h/a", "url"), "http://h/a");
    EXPECT_EQ(InfoBlockValue("#message=plain\r\n#MESSAGE={block}", "message"), "block");
    EXPECT_EQ(InfoValue("#expires=2027-01-31\r\n", "EXPIRES"), "2027-01-31");
}

// Digits with no method of their own, and a missing entry, fall back to umSelfUpgrade.
TEST(UpdateInfo, MethodIsTheFirstDigit) {
    struct Case {
        const char* text;
        TUpdateMethod method;
    } cases[] = {{"#method=2", umRedirectToURL},
                 {"#method=1", umUseExternalSetup},
                 {"#method=0", umSelfUpgrade},
                 {"#method=9", umSelfUpgrade},
                 {"", umSelfUpgrade}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseUpdateInfo(c.text).method, c.method) << c.text;
}

// Every byte form must decode to the same text, and lone LF or CR line ends must become CRLF.
TEST(UpdateInfo, DecodesByteOrderMarksAndCodePage936) {
    // The explicit length of 14 is needed because the literal contains NUL bytes that would
    // otherwise end the string early.
    std::string utf16le("\xFF\xFE#\0v\0=\0\x2D\x4E\n\0x\0", 14);
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xEF\xBB\xBF#v=\xE4\xB8\xAD\nx", "#v=中\r\nx"},
        {utf16le, "#v=中\r\nx"},
        {Utf8ToCp936("#v=中文\rx"), "#v=中文\r\nx"},
        {"a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeInfoText(c.bytes), c.text);
}

TEST(CompareVersions, NumbersPartByPartElseCharacters) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"2012070200", "2012070200", 0},
        {"2012070201", "2012070200", 1},
        {"2012070199", "2012070200", -1},
        {"1.2.10", "1.2.9", 1},
        {"1.2b", "1.2a", 1},          // not numeric: character comparison
        {"1.2", "1.2.0.0", 0},        // missing parts count as 0
        {"1.2.3.4.9", "1.2.3.4", 0},  // parts after the fourth are ignored
        {"10", "9", 1},
        {"3000000000", "2999999999", 1},  // beyond 32 bits: character comparison
        {"2", "3000000000", -1},          // "2" < "3"
        {"", "1", -1},                    // empty is not a number
    };
    for (const auto& c : cases) {
        int result = CompareVersions(c.a, c.b);
        // Only the sign of the result is checked, so any positive or negative magnitude passes.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(IsNewerRelease, ComparesNumbersOrDates) {
    TUpdateInfo info;
    info.version = "2012070201";
    info.date = "07/03/2012";
    // byNumber compares the version with the installed number; byDate compares the month/day/year
    // dates.
    EXPECT_TRUE(IsNewerRelease(info, byNumber, "2012070200", ""));
    EXPECT_FALSE(IsNewerRelease(info, byNumber, "2012070201", ""));
    EXPECT_TRUE(IsNewerRelease(info, byDate, "", "07/02/2012"));
    EXPECT_FALSE(IsNewerRelease(info, byDate, "", "12/31/2012"));
    EXPECT_EQ(ParseMdyDate("07/02/2012"), QDate(2012, 7, 2));
    // Unreadable text falls back to today's date, so a bad date compares as today.
    EXPECT_EQ(ParseMdyDate("not a date"), QDate::currentDate());
}

TEST(WebAddress, PutsHttpInFrontOfAnAddressWithoutAScheme) {
    EXPECT_EQ(WebAddress("talvoro.test/download.htm"), "http://talvoro.test/download.htm");
    EXPECT_EQ(WebAddress("https://talvoro.test/"), "https://talvoro.test/");
}

TEST(UrlFileName, TakesThePartAfterTheLastSlash) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {{"http://h/dir/talvoro", "talvoro"},
                 {"http://h/dir\\lang.ini", "lang.ini"},
                 {"http://h/dir/", ""},
                 {"name", "name"}};
    for (const auto& c : cases)
        EXPECT_EQ(UrlFileName(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace talvoro
