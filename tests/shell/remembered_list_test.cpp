/*
 * Tests remembered lists, which are stored as numbered settings under one name, such as
 * mobileList0 to mobileList6. AddToRememberedList and RemoveFromRememberedList take the shown
 * list, a history count and an entry or index, write the changed list back to the settings and
 * return it. LoadHistory, AddToHistory and RemoveFromHistory do the same for an editable combo
 * box, using ClientState.historyCount. The fixture blanks slots 0 to 6 first, so leftovers from
 * earlier runs never show up.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "protocol/client_state.h"
#include "shell/remembered_list.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

using List = std::vector<std::string>;

class RememberedListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i <= 6; ++i)
            WriteSetting(ListSettingName("mobileList", i), "");
    }
    // Writes the entries to slots 0 onwards and returns them as the shown list, so stored and
    // shown start out equal.
    List Store(const List& entries) {
        for (size_t i = 0; i < entries.size(); ++i)
            WriteSetting(ListSettingName("mobileList", static_cast<int>(i)), entries[i]);
        return entries;
    }
};

TEST_F(RememberedListTest, AddsKeepsOrDropsTheOldest) {
    struct Case {
        const char* what;
        List before;
        std::string entry;
        List after;
    } cases[] = {
        {"empty list", {}, "13800000001", {"13800000001"}},
        {"appended", {"a1", "a2"}, "a3", {"a1", "a2", "a3"}},
        {"known entry keeps its place", {"a1", "a2", "a3"}, "a2", {"a1", "a2", "a3"}},
        {"compared trimmed", {" a1", "a2"}, "a1", {" a1", "a2"}},
        {"full: oldest dropped",
         {"a1", "a2", "a3", "a4", "a5"},
         "a6",
         {"a2", "a3", "a4", "a5", "a6"}},
    };
    for (const auto& c : cases) {
        // SetUp is called again for each case because all the cases share one fixture instance.
        SetUp();
        List shown = Store(c.before);
        // A count of 4 allows five entries, so the full case drops a1, shifts the rest down and
        // appends a6. In the trimmed case, " a1" matches "a1", so nothing is added.
        EXPECT_EQ(AddToRememberedList(shown, "mobileList", 4, c.entry), c.after) << c.what;
        List stored = ReadSettingList("mobileList", 4);
        // Cut to the expected length, because ReadSettingList returns every slot up to the count,
        // empty ones included.
        stored.resize(c.after.size());
        EXPECT_EQ(stored, c.after) << c.what;
    }
}

TEST_F(RememberedListTest, HistoryCountTwoUsesThreeSlots) {
    List shown = Store({"a", "b", "c"});
    // With a count of 2 the list holds three entries, so adding d drops a, and slot 3 is left
    // blank.
    EXPECT_EQ(AddToRememberedList(shown, "mobileList", 2, "d"), (List{"b", "c", "d"}));
    EXPECT_EQ(ReadSetting("mobileList3"), "");
}

TEST_F(RememberedListTest, RemovingMovesLaterEntriesDownAndEmptiesTheLastSlot) {
    List shown = Store({"a1", "a2", "a3", "a4", "a5"});
    // Removing index 1 shifts a3, a4 and a5 down one slot and blanks slot 4.
    EXPECT_EQ(RemoveFromRememberedList(shown, "mobileList", 4, 1), (List{"a1", "a3", "a4", "a5"}));
    EXPECT_EQ(ReadSettingList("mobileList", 4), (List{"a1", "a3", "a4", "a5", ""}));

    shown = Store({"a1", "a2", "a3", "a4", "a5"});
    EXPECT_EQ(RemoveFromRememberedList(shown, "mobileList", 4, 4), (List{"a1", "a2", "a3", "a4"}));
    EXPECT_EQ(ReadSetting("mobileList4"), "");
    // An index past the end of the list returns it unchanged.
    EXPECT_EQ(RemoveFromRememberedList({"a"}, "mobileList", 4, 3), List{"a"});  // no such item
}

TEST_F(RememberedListTest, ComboBoxFormsTrimTheTextAndRefillTheList) {
    ClientState.historyCount = 4;
    Store({"a1", "a2", "a3", "a4", "a5"});
    QComboBox box;
    box.setEditable(true);
    LoadHistory(&box, "mobileList");
    // The surrounding spaces are trimmed before adding. The full list drops a1, so a2 becomes item
    // 0 and a6 item 4.
    box.setEditText("  a6 ");
    AddToHistory(&box, "mobileList");
    ASSERT_EQ(box.count(), 5);
    EXPECT_EQ(box.itemText(0), "a2");
    EXPECT_EQ(box.itemText(4), "a6");
    // Removing item 0 rewrites the slots and moves a3 into slot 0.
    RemoveFromHistory(&box, "mobileList", 0);
    EXPECT_EQ(box.count(), 4);
    EXPECT_EQ(ReadSetting("mobileList0"), "a3");
}

TEST_F(RememberedListTest, RefillingKeepsTheTypedText) {
    ClientState.historyCount = 4;
    Store({"a1", "a2", "", "", ""});
    QComboBox box;
    box.setEditable(true);
    // LoadHistory skips empty slots, which gives two items. Reloading leaves the typed text as it
    // was, whether empty or not.
    for (const char* typed : {"", "555"}) {
        box.setEditText(typed);
        LoadHistory(&box, "mobileList");
        EXPECT_EQ(box.count(), 2);
        EXPECT_EQ(box.currentText(), typed);
    }
}

}  // namespace
}  // namespace talvoro
