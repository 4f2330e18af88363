/*
 * Round-trips text between UTF-8 and code page 936, checks that any character either side cannot
 * represent becomes one question mark, and that the UTF-8 check rejects overlong and surrogate
 * forms, which lets Utf8OrCp936ToUtf8 tell the two encodings apart.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace talvoro {
namespace {

struct Cp936Case {
    const char* utf8;
    std::string cp936;
};

TEST(CodePage, ConvertsBothWays) {
    const Cp936Case cases[] = {
        {"abc 123", "abc 123"},       {"成功", "\xB3\xC9\xB9\xA6"},
        {"\xE2\x80\x93", "\xA8\x43"},  // en dash
        {"繁體", "\xB7\xB1\xF3\x77"}, {"", ""},
    };
    // Each pair is checked in both directions, so every case must map one to one; the empty case
    // shows that empty input gives empty output.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp936(c.utf8), c.cp936) << c.utf8;
        EXPECT_EQ(Cp936ToUtf8(c.cp936), c.utf8) << c.utf8;
    }
}

TEST(CodePage, CharactersOutsideGbkBecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp936("a\xF0\x9F\x98\x80"
                          "b"),
              "a?b");                                   // emoji
    EXPECT_EQ(Utf8ToCp936("\xD7\x90成"), "?\xB3\xC9");  // Hebrew alef
    EXPECT_EQ(Utf8ToCp936("x\xFFy"), "x?y");            // not UTF-8
    EXPECT_EQ(Cp936ToUtf8("a\xFF"
                          "b"),
              "a?b");                       // not GBK
    EXPECT_EQ(Cp936ToUtf8("a\xB3"), "a?");  // truncated pair
}

TEST(CodePage, TellsUtf8FromGbk) {
    EXPECT_TRUE(IsValidUtf8("成功 ok"));
    EXPECT_FALSE(IsValidUtf8("\xB3\xC9\xB9\xA6"));
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));      // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
    // Bytes that are not valid UTF-8 are read as code page 936, while valid UTF-8 passes through
    // unchanged.
    EXPECT_EQ(Utf8OrCp936ToUtf8("\xB3\xC9\xB9\xA6"), "成功");
    EXPECT_EQ(Utf8OrCp936ToUtf8("成功"), "成功");
}

}  // namespace
}  // namespace talvoro
