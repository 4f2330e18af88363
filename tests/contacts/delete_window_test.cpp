// The batch delete window against a real account database: the lists, moving names between
// them, and what confirm and close leave behind.
#include <QTest>

#include "contacts/delete_window.h"
#include "phone_book_fixture.h"
#include "shell/language.h"

namespace talvoro {
namespace {

// Five contacts in three groups, including two named 张三 in different groups and one named only by
// blanks, so the tests can see the blank filter and deletion across groups.
class DeleteWindow : public test::PhoneBookTest {
  protected:
    DeleteWindow() {
        Store("张三", "13900000001", "家人");
        Store("  ", "13900000002", "家人");
        Store("李四", "13900000003", "家人");
        Store("张三", "13900000004", "同事");
        Store("王五", "13900000005", "我的朋友");
        window_.refreshLanguage();
    }

    static QStringList Texts(const QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    // Picks a group by index, selects the exact name in the left list and moves it to the right
    // list; the first match is taken unchecked, so the name must be listed in that group.
    void Choose(int group, const QString& name) {
        window_.FlatComboBox1->setCurrentIndex(group);
        window_.RzListBox1->setCurrentItem(
            window_.RzListBox1->findItems(name, Qt::MatchExactly)[0]);
        window_.RzBmpButton21Click();
    }

    // The window is built on db_, which already exists here because base members are constructed
    // before derived ones.
    TF_delete window_{db_};
};

// Index 0 of the group box is 我的朋友 and index 1 is 家人; 家人 holds three contacts, but the one whose
// name is only blanks is left out of the list.
TEST_F(DeleteWindow, ListsTheNamesOfTheChosenGroupWithoutBlankOnes) {
    EXPECT_EQ(window_.windowTitle(), "批量删除联系人");
    EXPECT_EQ(window_.FlatComboBox1->currentText(), "我的朋友");
    EXPECT_EQ(Texts(window_.RzListBox1), QStringList{"王五"});
    window_.FlatComboBox1->setCurrentIndex(1);
    EXPECT_EQ(Texts(window_.RzListBox1), QStringList({"张三", "李四"}));
}

TEST_F(DeleteWindow, NamesMoveBetweenTheListsByButtonAndDoubleClick) {
    window_.show();
    window_.FlatComboBox1->setCurrentIndex(1);
    window_.RzBmpButton21Click();  // nothing selected: nothing moves
    EXPECT_EQ(window_.RzListBox2->count(), 0);
    window_.RzListBox1->setCurrentRow(1);
    window_.RzBmpButton21Click();
    EXPECT_EQ(Texts(window_.RzListBox1), QStringList{"张三"});
    EXPECT_EQ(Texts(window_.RzListBox2), QStringList{"李四"});

    // The click makes 张三, the only name left, current, and a double click at the same point then
    // moves it across.
    const QPoint left = window_.RzListBox1->visualItemRect(window_.RzListBox1->item(0)).center();
    QTest::mouseClick(window_.RzListBox1->viewport(), Qt::LeftButton, {}, left);
    QTest::mouseDClick(window_.RzListBox1->viewport(), Qt::LeftButton, {}, left);
    EXPECT_EQ(Texts(window_.RzListBox2), QStringList({"李四", "张三"}));
    window_.RzListBox2->setCurrentRow(0);
    window_.RzBmpButton4Click();
    EXPECT_EQ(Texts(window_.RzListBox1), QStringList{"李四"});
    EXPECT_EQ(Texts(window_.RzListBox2), QStringList{"张三"});
}

// Choosing 张三 from 家人 deletes both 张三 contacts, including the one in 同事; answering no keeps all
// five rows and leaves the dialog open, and the second press, with no answer set, deletes.
TEST_F(DeleteWindow, ConfirmDeletesEveryContactOfEachNameInEveryGroup) {
    window_.RzBmpButton2Click();
    EXPECT_EQ(messages.LastText(), "请先选择需要删除的好友!");
    Choose(1, "张三");
    Choose(0, "王五");
    messages.AnswerNext(false);
    window_.RzBmpButton2Click();
    EXPECT_EQ(messages.LastText(), "是否全部删除选择的联系人？");
    EXPECT_EQ(Stored().size(), 5);
    EXPECT_NE(window_.result(), kModalOk);

    window_.RzBmpButton2Click();
    EXPECT_EQ(window_.result(), kModalOk);
    // The blank-named contact stays because only the names moved to the right list are deleted.
    EXPECT_EQ(Stored(), QStringList({"  /13900000002/家人", "李四/13900000003/家人"}));
}

TEST_F(DeleteWindow, CloseDeletesNothing) {
    Choose(1, "李四");
    window_.RzBmpButton3Click();
    EXPECT_EQ(window_.result(), kModalCancel);
    EXPECT_EQ(Stored().size(), 5);
}

}  // namespace
}  // namespace talvoro
