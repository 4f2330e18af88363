// The contacts panel against a real account database: groups and counts, the click that
// offers a number, the contact menu and the windows it opens, and the batch delete.
#include <QSignalSpy>
#include <QTest>

#include "contacts/contacts_panel.h"
#include "contacts/delete_window.h"
#include "contacts/phone_book.h"
#include "phone_book_fixture.h"
#include "shell/language.h"
#include "support/modal_watcher.h"

namespace talvoro {
namespace {

using test::ModalWatcher;

// The thirteen text boxes of the phone book that the user can type in.
QList<QLineEdit*> EditBoxes(TPhone_book* book) {
    // Only line edits under aa whose names begin with RzEdit are taken, and RzEdit1 is left out;
    // the edit test expects RzEdit1 empty in Edit mode and filled when viewing.
    QList<QLineEdit*> boxes;
    for (QLineEdit* box : book->aa->findChildren<QLineEdit*>())
        if (box->objectName().startsWith("RzEdit") && box != book->RzEdit1) boxes << box;
    return boxes;
}

class ContactsPanelTest : public test::PhoneBookTest {
  protected:
    // The panel reads from the fixture's database, and the language is applied before any tree
    // build, so the captions come from the loaded language file.
    ContactsPanelTest() {
        panel_.SetDatabase(&db_);
        panel_.refreshLanguage();
    }

    // After refreshtree each caption is the group name followed by its count in brackets.
    QStringList Captions() const {
        QStringList captions;
        for (int i = 0; i < ContactsPanel::kGroupCount; ++i)
            captions << panel_.Group(i)->text(0);
        return captions;
    }

    // The contact items of the group at `position`.
    QStringList Names(int position) const {
        QStringList names;
        QTreeWidgetItem* group = panel_.Group(position);
        for (int i = 0; i < group->childCount(); ++i)
            names << group->child(i)->text(0);
        return names;
    }

    QTreeWidgetItem* Item(int group, int index) const { return panel_.Group(group)->child(index); }

    ContactsPanel panel_;
};

TEST_F(ContactsPanelTest, GroupsShowTheirContactsCountsAndHints) {
    panel_.refreshtree();
    // Before any contact is stored, each of the seven groups shows a count of zero.
    EXPECT_EQ(Captions(), QStringList({"我的朋友 [0]", "家人 [0]", "同事 [0]", "同学 [0]",
                                       "客户 [0]", "网友 [0]", "其他 [0]"}));
    Store("张三", "13900000001", "家人");
    Store("张三", "13900000002", "同事");
    Store("李四", "13900000003", "家人");
    // The contact stored under Family is not counted in Chinese, because a contact lands in the
    // group whose caption in the current language equals its stored group text.
    Store("Ann", "13900000004", "Family");
    panel_.refreshtree();
    EXPECT_EQ(Captions(), QStringList({"我的朋友 [0]", "家人 [2]", "同事 [1]", "同学 [0]",
                                       "客户 [0]", "网友 [0]", "其他 [0]"}));
    EXPECT_EQ(Names(1), QStringList({"张三", "李四"}));
    EXPECT_EQ(Names(2), QStringList{"张三"});
    // The tooltip holds six labelled lines with full-width colons, and a field with no value is
    // left blank after its label.
    EXPECT_EQ(
        Item(1, 1)->toolTip(0),
        "性别：男\n年龄：\n住宅电话：010-0003\n单位电话：\n手机号码：13900000003\n传真号码：");

    // Rebuilding again replaces the items rather than adding to them.
    panel_.refreshtree();
    EXPECT_EQ(Names(1), QStringList({"张三", "李四"}));

    OpenLanguageFile("English");
    panel_.refreshLanguage();
    panel_.refreshtree();
    // In English only the contact stored under Family is counted, and the Chinese ones drop out of
    // the group.
    EXPECT_EQ(Captions()[1], "Family [1]");
    EXPECT_EQ(Names(1), QStringList{"Ann"});
    EXPECT_EQ(Item(1, 0)->toolTip(0).section('\n', 4, 4), "Mobile: 13900000004");
}

// The phone book and batch delete windows list the groups by names of their own; in every
// language they must be the panel's captions, or a saved contact would land in no group.
TEST_F(ContactsPanelTest, WindowsNameTheGroupsAsThePanelDoesInEveryLanguage) {
    for (const char* language : {"简体中文", "繁體中文", "English"}) {
        SCOPED_TRACE(language);
        OpenLanguageFile(language);
        panel_.refreshLanguage();
        // The book and the delete window are built afresh for each language and given it through
        // refreshLanguage before their lists are compared with the panel's group names.
        TPhone_book book(db_);
        book.refreshLanguage();
        TF_delete window(db_);
        window.refreshLanguage();
        ASSERT_EQ(book.RzComboBox1->count(), ContactsPanel::kGroupCount);
        for (int i = 0; i < ContactsPanel::kGroupCount; ++i) {
            EXPECT_FALSE(panel_.GroupName(i).isEmpty());
            EXPECT_EQ(book.RzComboBox1->itemText(i), panel_.GroupName(i));
            EXPECT_EQ(window.FlatComboBox1->itemText(i), panel_.GroupName(i));
        }
    }
}

// Each item stands for its own row: a click offers that contact's number even when another
// open group, or its own group, holds a contact of the same name.
TEST_F(ContactsPanelTest, AClickOffersTheNumberOfTheContactClicked) {
    Store("张三", "13900000001", "家人");
    Store("张三", "13900000002", "同事");
    Store("张三", "13900000003", "同事");
    Store("无号", "", "同事");
    panel_.refreshtree();
    // Both groups are expanded, so same-named items in two groups are shown at once.
    panel_.Group(1)->setExpanded(true);
    panel_.Group(2)->setExpanded(true);
    QSignalSpy offered(&panel_, &ContactsPanel::numberSelected);
    // Five clicks give three signals: the contact with no number at index 2 of group 2 and the
    // group item itself offer nothing.
    for (auto [group, index] : {std::pair{1, 0}, {2, 0}, {2, 1}, {2, 2}})
        panel_.RzGroup18Items0Click(Item(group, index));
    panel_.RzGroup18Items0Click(panel_.Group(1));
    ASSERT_EQ(offered.size(), 3);
    EXPECT_EQ(offered[0][0].toString(), "13900000001");
    EXPECT_EQ(offered[1][0].toString(), "13900000002");
    EXPECT_EQ(offered[2][0].toString(), "13900000003");
}

TEST_F(ContactsPanelTest, OpeningAndClosingAGroupByItsCaption) {
    Store("张三", "13900000001", "家人");
    panel_.refreshtree();
    panel_.resize(200, 400);
    panel_.show();
    QRect caption = panel_.RzGroupBar3->visualItemRect(panel_.Group(1));
    // A click on the centre of the caption opens only that group; a second click closes it and
    // swaps its icon.
    QTest::mouseClick(panel_.RzGroupBar3->viewport(), Qt::LeftButton, {}, caption.center());
    EXPECT_TRUE(panel_.Group(1)->isExpanded());
    EXPECT_FALSE(panel_.Group(2)->isExpanded());
    const QImage open = panel_.Group(1)->icon(0).pixmap(16).toImage();
    QTest::mouseClick(panel_.RzGroupBar3->viewport(), Qt::LeftButton, {}, caption.center());
    EXPECT_FALSE(panel_.Group(1)->isExpanded());
    EXPECT_NE(panel_.Group(1)->icon(0).pixmap(16).toImage(), open);
}

TEST_F(ContactsPanelTest, MoveListsEveryOtherGroupAndUpdatesBothCounts) {
    Store("张三", "13900000001", "家人");
    Store("李四", "13900000002", "家人");
    panel_.refreshtree();
    // A group item gets no contact menu, so the call returns false.
    EXPECT_FALSE(panel_.RzGroup18ItemPopupMenu(panel_.Group(1)));
    ASSERT_TRUE(panel_.RzGroup18ItemPopupMenu(Item(1, 1)));
    QStringList targets, names;
    // The move submenu lists each group but the contact's own; each action is named A plus the
    // target group's position, so position 1 is skipped.
    for (QAction* target : panel_.N4->actions()) {
        targets << target->text();
        names << target->objectName();
    }
    EXPECT_EQ(targets, QStringList({"我的朋友", "同事", "同学", "客户", "网友", "其他"}));
    EXPECT_EQ(names, QStringList({"A0", "A2", "A3", "A4", "A5", "A6"}));

    // Action 1 is 同事, so 李四 moves there, and both captions are counted again.
    panel_.N4->actions()[1]->trigger();
    EXPECT_EQ(Captions()[1], "家人 [1]");
    EXPECT_EQ(Captions()[2], "同事 [1]");
    EXPECT_EQ(Names(2), QStringList{"李四"});

    // The menu of the moved contact now offers 家人 and not 同事.
    ASSERT_TRUE(panel_.RzGroup18ItemPopupMenu(Item(2, 0)));
    EXPECT_EQ(panel_.N4->actions()[1]->text(), "家人");
    // The submenu still holds six targets, with the contact's new group left out.
    EXPECT_EQ(panel_.N4->actions().size(), 6);
}

TEST_F(ContactsPanelTest, MenuDeleteAsksAndRemovesExactlyTheContactClicked) {
    Store("张三", "13900000001", "家人");
    Store("张三", "13900000002", "家人");
    panel_.refreshtree();
    // Item 1 of group 1 is the second 张三, with 13900000002.
    ASSERT_TRUE(panel_.RzGroup18ItemPopupMenu(Item(1, 1)));
    // The first delete is refused at an OK/Cancel question, and both contacts remain; the second
    // removes only the clicked row, although the other row has the same name.
    messages.AnswerNext(false);
    panel_.N3->trigger();
    EXPECT_EQ(messages.shown().back().title, "询问");
    EXPECT_EQ(messages.LastText(), "你确定此操作吗？");
    EXPECT_TRUE(messages.shown().back().okCancel);
    EXPECT_EQ(Stored().size(), 2);

    panel_.N3->trigger();
    EXPECT_EQ(Stored(), QStringList{"张三/13900000001/家人"});
    EXPECT_EQ(Captions()[1], "家人 [1]");
}

TEST_F(ContactsPanelTest, CallOffersTheCurrentContactsMobileNumber) {
    Store("张三", "13900000001", "家人");
    panel_.refreshtree();
    QSignalSpy calls(&panel_, &ContactsPanel::callRequested);
    ASSERT_TRUE(panel_.RzGroup18ItemPopupMenu(Item(1, 0)));
    // N1 emits the mobile number of the contact the menu was opened on.
    panel_.N1->trigger();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0][0].toString(), "13900000001");
}

TEST_F(ContactsPanelTest, EditAndViewOpenThePhoneBookOnTheCurrentContact) {
    Store("张三", "13900000001", "家人");
    panel_.refreshtree();
    ASSERT_TRUE(panel_.RzGroup18ItemPopupMenu(Item(1, 0)));
    {
        // The watcher's callback gets the window N2 opens; it renames the contact, picks the group
        // at index 4, 客户, and saves.
        ModalWatcher watcher([](QWidget* modal) {
            auto* book = qobject_cast<TPhone_book*>(modal);
            ASSERT_NE(book, nullptr);
            EXPECT_EQ(book->ModeS, "Edit");
            EXPECT_EQ(book->RzEdit2->text(), "张三");
            EXPECT_TRUE(book->RzEdit1->text().isEmpty());
            book->RzEdit2->setText("张三丰");
            book->RzComboBox1->setCurrentIndex(4);
            book->RzBitBtn1Click();
        });
        panel_.N2->trigger();
    }
    // Saving in Edit mode updates the same row, so the contact moves from 家人 to 客户 under its new
    // name.
    EXPECT_EQ(Stored(), QStringList{"张三丰/13900000001/客户"});
    EXPECT_EQ(Captions()[1], "家人 [0]");
    EXPECT_EQ(Names(4), QStringList{"张三丰"});

    ASSERT_TRUE(panel_.RzGroup18ItemPopupMenu(Item(4, 0)));
    // N18 opens the book for viewing only: RzEdit1 is filled, aa is disabled and RzBmpButton25 is
    // hidden, and exactly one window of the book's class is seen.
    ModalWatcher watcher([](QWidget* modal) {
        auto* book = qobject_cast<TPhone_book*>(modal);
        ASSERT_NE(book, nullptr);
        EXPECT_FALSE(book->RzEdit1->text().isEmpty());
        EXPECT_EQ(book->RzEdit2->text(), "张三丰");
        EXPECT_EQ(book->RzComboBox1->currentText(), "客户");
        EXPECT_FALSE(book->aa->isEnabled());
        EXPECT_TRUE(book->RzBmpButton25->isHidden());
        book->RzBitBtn2Click();
    });
    panel_.N18->trigger();
    EXPECT_EQ(watcher.seen(), QStringList{"talvoro::TPhone_book"});
}

// Every field holds quotes, a backslash, Chinese text and a statement; all of it is stored
// and shown back exactly.
TEST_F(ContactsPanelTest, AContactOfHostileTextIsStoredAndShownVerbatim) {
    // The text holds single and double quotes, a backslash, Chinese characters and a statement, so
    // any quoting mistake would show up as changed or lost text.
    const QString hostile = "O'Brien \"张\\三\" '; DROP TABLE Contact; --";
    {
        ModalWatcher adder([&hostile](QWidget* modal) {
            auto* book = qobject_cast<TPhone_book*>(modal);
            ASSERT_NE(book, nullptr);
            for (QLineEdit* box : EditBoxes(book))
                box->setText(hostile);
            book->RzMemo1->setPlainText(hostile + "\n" + hostile);
            // Index 6 is 其他, so the contact must appear in the last group.
            book->RzComboBox1->setCurrentIndex(6);
            book->RzBitBtn1Click();
        });
        panel_.RzBmpButton25Click();
    }
    EXPECT_EQ(Names(6), QStringList{hostile});
    EXPECT_EQ(Captions()[6], "其他 [1]");
    EXPECT_EQ(Item(6, 0)->toolTip(0).section('\n', 4, 4), "手机号码：" + hostile);

    // A second contact with the same hostile mobile number is refused as a duplicate.
    {
        ModalWatcher duplicate([&hostile](QWidget* modal) {
            auto* book = qobject_cast<TPhone_book*>(modal);
            ASSERT_NE(book, nullptr);
            book->RzEdit2->setText("x");
            // The mobile number with a trailing blank still matches the stored one, so the save is
            // refused, the window stays open with result 0, and msg6 of the book section is shown.
            book->RzEdit4->setText(hostile + " ");
            book->RzBitBtn1Click();
            EXPECT_EQ(book->result(), 0);
            book->RzBitBtn2Click();
        });
        panel_.RzBmpButton25Click();
    }
    EXPECT_EQ(messages.LastText(), LangText("book", "msg6"));

    ASSERT_TRUE(panel_.RzGroup18ItemPopupMenu(Item(6, 0)));
    QStringList shown;
    ModalWatcher viewer([&shown](QWidget* modal) {
        auto* book = qobject_cast<TPhone_book*>(modal);
        ASSERT_NE(book, nullptr);
        for (QLineEdit* box : EditBoxes(book))
            shown << box->text();
        shown << book->RzMemo1->toPlainText();
        book->RzBitBtn2Click();
    });
    panel_.N18->trigger();
    // Thirteen edit boxes and the memo, with the memo's two lines kept apart by the line break.
    ASSERT_EQ(shown.size(), 14);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(shown[i], hostile) << i;
    EXPECT_EQ(shown[13], hostile + "\n" + hostile);
}

TEST_F(ContactsPanelTest, AddingWithANumberRefreshesWhateverTheResult) {
    Store("张三", "13900000001", "家人");
    ModalWatcher watcher([](QWidget* modal) {
        auto* book = qobject_cast<TPhone_book*>(modal);
        ASSERT_NE(book, nullptr);
        // AddContactWithNumber opens the book in Add mode with the number already in the mobile
        // box.
        EXPECT_EQ(book->RzEdit4->text(), "88880001");
        EXPECT_EQ(book->ModeS, "Add");
        book->RzBitBtn2Click();
    });
    panel_.AddContactWithNumber("88880001");
    // The window is cancelled, yet the panel rebuilds its tree, so the 家人 count shows the contact
    // stored before.
    EXPECT_EQ(Captions()[1], "家人 [1]");
}

TEST_F(ContactsPanelTest, BatchDeleteRemovesEveryContactOfTheChosenNames) {
    Store("张三", "13900000001", "家人");
    Store("张三", "13900000002", "同事");
    Store("李四", "13900000003", "家人");
    Store("王五", "13900000004", "家人");
    panel_.refreshtree();
    ModalWatcher watcher([](QWidget* modal) {
        auto* window = qobject_cast<TF_delete*>(modal);
        ASSERT_NE(window, nullptr);
        // Index 1 of the group list is 家人; picking row 0 twice chooses its first two names, 张三 and
        // 李四, as the result shows.
        window->FlatComboBox1->setCurrentIndex(1);
        window->RzListBox1->setCurrentRow(0);
        window->RzBmpButton21Click();
        window->RzListBox1->setCurrentRow(0);
        window->RzBmpButton21Click();
        window->RzBmpButton2Click();
    });
    panel_.RzBmpButton30Click();
    // Every contact with a chosen name goes, including the 张三 stored under 同事, and 王五 is kept.
    EXPECT_EQ(Stored(), QStringList{"王五/13900000004/家人"});
    EXPECT_EQ(Captions()[1], "家人 [1]");
    EXPECT_EQ(Captions()[2], "同事 [0]");
}

TEST_F(ContactsPanelTest, AnEngineErrorIsReportedOnceAndTheGroupsStay) {
    // With the database file removed, opening an account still succeeds, but the first query of
    // refreshtree fails in the engine.
    std::filesystem::remove(data() / "sys.mdb");
    ASSERT_TRUE(db_.OpenAccountDatabase("nobody"));
    panel_.refreshtree();
    // The failure shows exactly one message box, and the groups stay, captioned without counts.
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_FALSE(messages.LastText().isEmpty());
    EXPECT_EQ(Captions()[0], "我的朋友");
}

}  // namespace
}  // namespace talvoro
