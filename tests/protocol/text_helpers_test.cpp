/*
 * Tests the text helpers. ParseProfiles splits semicolon-closed items into id/value pairs held in
 * a TITEMPROFILES, and ParseProfileItem parses a single item. AppendCount and StripCount add and
 * remove a bracketed count on captions. UserLevelName, IsAllDigits and FormatDuration convert
 * level codes, phone-like text and seconds. Items flattens parsed records so they can be compared
 * as one list.
 */
#include "protocol/text_helpers.h"

#include <gtest/gtest.h>

namespace talvoro {
namespace {

// Reads only the first itemcount entries, so stale slots past the count never show up.
std::vector<std::pair<std::string, std::string>> Items(const TITEMPROFILES& profiles) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < profiles.itemcount; ++i)
        out.emplace_back(profiles.itemcontent[i].itemid, profiles.itemcontent[i].itemvalue);
    return out;
}

// Only items closed by ";" are kept, so an unclosed tail is dropped. The split is at the first
// comma, so later commas stay in the value. Values are trimmed on both sides, ids only on the left
// ("b " keeps its space). An item with no comma, or an empty one, still takes a slot with an empty
// id and value.
TEST(ParseProfiles, SplitsClosedItemsAtTheirFirstComma) {
    using List = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, List> cases[] = {
        {"1,100 points;2,200 points;", {{"1", "100 points"}, {"2", "200 points"}}},
        {"1,100 points;2,200 points", {{"1", "100 points"}}},
        {"site,http://a.cn/x?a=1,2 ;", {{"site", "http://a.cn/x?a=1,2"}}},
        {"a,1;  \t b ,2;", {{"a", "1"}, {"b ", "2"}}},
        {"no comma;;c,3;", {{"", ""}, {"", ""}, {"c", "3"}}},
        {"", {}},
        {"包月A,每月30元;", {{"包月A", "每月30元"}}},
    };
    for (const auto& [text, items] : cases) {
        TITEMPROFILES profiles;
        ParseProfiles(text, profiles);
        EXPECT_EQ(Items(profiles), items) << text;
    }
}

// Forty items keep only 0 to 31. Index 32 can still be read and stays empty. Parsing again clears
// the slots beyond the new count.
TEST(ParseProfiles, KeepsThirtyTwoItemsAndDropsOldContent) {
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += std::to_string(i) + ",v;";
    TITEMPROFILES profiles;
    ParseProfiles(forty, profiles);
    EXPECT_EQ(profiles.itemcount, 32);
    EXPECT_EQ(profiles.itemcontent[31].itemid, "31");
    EXPECT_EQ(profiles.itemcontent[32].itemid, "");

    ParseProfiles("x,y;", profiles);
    EXPECT_EQ(profiles.itemcount, 1);
    EXPECT_EQ(profiles.itemcontent[1].itemid, "");
}

// Returns 1 and blanks both fields when there is no comma, and returns 0 with trimmed fields when
// there is one.
TEST(ParseProfileItem, TellsWhetherTheItemHasAComma) {
    TITEMPROFILE item{"old", "old"};
    EXPECT_EQ(ParseProfileItem("plain", item), 1);
    EXPECT_EQ(item.itemid, "");
    EXPECT_EQ(item.itemvalue, "");
    EXPECT_EQ(ParseProfileItem("id, value ", item), 0);
    EXPECT_EQ(item.itemid, "id");
    EXPECT_EQ(item.itemvalue, "value");
}

// AppendCount trims the caption and replaces an existing " [n]" suffix rather than adding a second
// one. StripCount trims and cuts from the first " [", so "Work[3]", which has no space, stays
// whole and "a [1] b [2]" becomes "a".
TEST(CaptionCount, DecoratesOnceAndStripsTheDecoration) {
    EXPECT_EQ(AppendCount("朋友", 3), "朋友 [3]");
    EXPECT_EQ(AppendCount(AppendCount("朋友", 3), 4), "朋友 [4]");
    EXPECT_EQ(AppendCount(" Family ", 0), "Family [0]");
    EXPECT_EQ(StripCount("  朋友 [12] "), "朋友");
    EXPECT_EQ(StripCount(" Work "), "Work");
    EXPECT_EQ(StripCount("Work[3]"), "Work[3]");
    EXPECT_EQ(StripCount("a [1] b [2]"), "a");
}

// Names come only from a plain digit string in range (0 and 8 are outside it) and one of the three
// exact language names. Unlike ResultText, an empty language or the variant Traditional spelling
// gives empty text.
TEST(UserLevelName, NamesTheLevelInTheThreeLanguages) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"6", "English", "Gold users"}, {"1", "简体中文", "体验用户"},
        {"7", "繁體中文", "鑽石用戶"},  {"4", "English", "VIP"},
        {"8", "English", ""},           {"0", "English", ""},
        {"x", "English", ""},           {"", "English", ""},
        {"6", "繁体中文", ""},          {"6", "", ""},
        {"3x", "简体中文", ""},
    };
    for (const auto& [type, language, name] : cases)
        EXPECT_EQ(UserLevelName(type, language), name) << type << " " << language;
}

// Empty and blank-only text count as digits, while full-width digits, inner spaces and signs do
// not.
TEST(IsAllDigits, AcceptsDigitsBetweenBlanksOnly) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},         {"   ", true},  {" 13800138000 ", true}, {"+8613800138000", false},
        {"138 001", false}, {"12a", false}, {"１２", false},
    };
    for (const auto& [text, digits] : cases)
        EXPECT_EQ(IsAllDigits(text), digits) << text;
}

// Hours are not capped at 24 or two digits, and a negative value gives empty text. For example,
// 2147483647 s is 596523 h with 847 s left, which is 14 min 7 s.
TEST(FormatDuration, WritesHoursMinutesAndSeconds) {
    const std::pair<int, std::string> cases[] = {
        {0, "00:00:00"},       {59, "00:00:59"}, {3599, "00:59:59"}, {3600, "01:00:00"},
        {360000, "100:00:00"}, {-1, ""},         {61, "00:01:01"},   {2147483647, "596523:14:07"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

}  // namespace
}  // namespace talvoro
