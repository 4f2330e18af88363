// The list rules of the services windows and the ticker step.
#include <gtest/gtest.h>

#include "services/marketing.h"
#include "services/service_lists.h"

namespace talvoro {
namespace {

// The success text is trimmed and a comma appended, then each service is looked for as a
// substring. In "12," the text "1," does not occur, so service 1 keeps its button while service 2
// is hidden.
TEST(ServiceLists, HeldServicesAreTestedAsPlainSubstrings) {
    struct Case {
        const char* message;
        const char* hidden;  // of the services 1, 2, 4, 5, 6
    } cases[] = {
        {"成功1,4,", "x-x--"}, {"成功12,", "-x---"},   // "2" occurs; "1," does not
        {"成功 11 ", "x----"},                         // trimmed, then "," appended: "11,"
        {"成功", "-----"},     {"密码错误", "-----"},  // a failure holds nothing
        {"成功56,", "---xx"},
    };
    for (const auto& c : cases) {
        const QString held = HeldServices(c.message);
        std::string hidden;
        // Builds a five-character mask per message, 'x' where the apply button would be hidden.
        for (char service : {'1', '2', '4', '5', '6'})
            hidden += HidesApplyButton(held, service) ? 'x' : '-';
        EXPECT_EQ(hidden, c.hidden) << c.message;
    }
}

// NumberList keeps only numbers followed by a comma. With three numbers and no trailing comma, the
// third is dropped.
TEST(ServiceLists, NumbersAreCutAtEachCommaAndTheRestDropped) {
    EXPECT_EQ(NumberList("成功13500135000,13600136000,13700137000"),
              (QStringList{"13500135000", "13600136000"}));
    EXPECT_EQ(NumberList("成功13500135000,"), QStringList{"13500135000"});
    EXPECT_TRUE(NumberList("成功").isEmpty());
    // At most 128 characters are read: the eleventh number is cut off.
    std::string many = "成功";
    // "成功" plus ten 12-character entries make 122 characters. The eleventh entry is 13 long and
    // ends past 128, so its comma is cut off and it is not listed.
    for (int i = 0; i < 11; ++i)
        many += "1350013500" + std::to_string(i) + ",";
    EXPECT_EQ(NumberList(many).size(), 10);
}

// Checking one entry unchecks the others. LastCheckedRow gives -1 while nothing is checked.
TEST(ServiceLists, CheckListKeepsOneEntryChecked) {
    QListWidget list;
    FillCheckList(&list, {"a", "b", "c"});
    KeepOneChecked(&list);
    EXPECT_EQ(LastCheckedRow(&list), -1);
    list.item(0)->setCheckState(Qt::Checked);
    list.item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(list.item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(LastCheckedRow(&list), 2);
}

// The first character moves to the end. U+20000 is a surrogate pair and moves as a whole; empty
// text stays empty.
TEST(Ticker, MovesOneCharacterToTheEnd) {
    struct Case {
        QString before, after;
    } cases[] = {
        {"AB  ", "B  A"},
        {"充100送100  ", "100送100  充"},
        {QString::fromUtf8("\U00020000\u4E2D "), QString::fromUtf8("\u4E2D \U00020000")},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TickerStep(c.before), c.after) << c.before.toStdString();
}

// Text that is not valid UTF-8 yields empty text as a whole, not a partly decoded or replaced one.
TEST(PlatformText, InvalidUtf8GivesTheEmptyText) {
    EXPECT_EQ(DecodePlatformText("\xE4\xB8\xAD"), "中");
    EXPECT_TRUE(DecodePlatformText("\xD6\xD0").isEmpty());  // code page 936
}

}  // namespace
}  // namespace talvoro
