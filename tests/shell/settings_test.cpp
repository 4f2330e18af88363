/*
 * Checks how stored setting text is turned into flags, numbers and numbered lists. Names match
 * regardless of case, which is why each test writes with one spelling and reads with another.
 */
#include <gtest/gtest.h>

#include "shell/settings.h"

namespace talvoro {
namespace {

TEST(Settings, FlagsAreOnOnlyForTheExactTextOne) {
    struct Case {
        const char* stored;
        bool on;
    } cases[] = {{"1", true}, {"0", false}, {"", false}, {"true", false}, {" 1", false}};
    for (const auto& c : cases) {
        WriteSetting("AutoConnect", c.stored);
        EXPECT_EQ(ReadFlagSetting("autoconnect"), c.on) << '"' << c.stored << '"';
    }
}

TEST(Settings, NumbersFallBackWhenEmptyOrNotDecimal) {
    struct Case {
        const char* stored;
        int value;
    } cases[] = {{"2", 2}, {"", 4}, {"x", 4}, {"3x", 4}, {"-1", -1}};
    for (const auto& c : cases) {
        WriteSetting("historycount", c.stored);
        EXPECT_EQ(ReadIntSetting("HistoryCount", 4), c.value) << '"' << c.stored << '"';
    }
}

TEST(Settings, NumberedListsRunFromZeroToTheHighestIndex) {
    WriteSetting("mobileList0", "13800138000");
    WriteSetting("MOBILELIST2", "01012345678");
    WriteSetting("mobileList3", "beyond the list");
    EXPECT_EQ(ListSettingName("userList", 4), "userList4");
    // Indices run from 0 to 2. The missing index 1 reads as "", and index 3 lies beyond the list.
    EXPECT_EQ(ReadSettingList("mobilelist", 2),
              (std::vector<std::string>{"13800138000", "", "01012345678"}));
}

}  // namespace
}  // namespace talvoro
