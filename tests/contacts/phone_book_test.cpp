// The phone book window against a real account database: the save checks, the duplicate
// mobile check, what is stored as typed and what loses its blanks, and filling from a
// stored contact.
#include <QTest>

#include "contacts/phone_book.h"
#include "phone_book_fixture.h"
#include "shell/language.h"

namespace talvoro {
namespace {

// Each window is built on the fixture's database, so rows written by Store are what the duplicate
// check and filling see.
class PhoneBook : public test::PhoneBookTest {
  protected:
    // A window in adding mode, with its texts, the way the panel opens it.
    std::unique_ptr<TPhone_book> AddWindow() {
        // Heap-allocated so each loop iteration can make a fresh window and drop it.
        auto book = std::make_unique<TPhone_book>(db_);
        book->ModeS = "Add";
        book->refreshLanguage();
        return book;
    }
};

// Each case lacks one or more required inputs; when everything is missing only the name message
// appears, so the name is checked first.
TEST_F(PhoneBook, SaveNeedsNameGroupAndMobileAndWritesNothingWithout) {
    struct Case {
        const char* name;
        int group;
        const char* mobile;
        const char* message;  // key of section "book"
    } cases[] = {
        {"", 0, "13900000001", "msg1"},
        {"张三", -1, "13900000001", "msg2"},
        {"张三", 0, "", "msg3"},
        {"", -1, "", "msg1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto book = AddWindow();
        book->RzEdit2->setText(c.name);
        // Index -1 leaves the group box with no choice, which the save treats as a missing group.
        book->RzComboBox1->setCurrentIndex(c.group);
        book->RzEdit4->setText(c.mobile);
        book->RzBitBtn1Click();
        EXPECT_EQ(messages.LastText(), LangText("book", c.message));
        EXPECT_EQ(messages.shown().back().title, LangText("main", "caption"));
        EXPECT_NE(book->result(), kModalOk);
    }
    // All four refused saves together leave the table empty.
    EXPECT_TRUE(Stored().isEmpty());
}

TEST_F(PhoneBook, AMobileNumberAlreadyStoredIsRefusedAlsoWithBlanksAround) {
    Store("张三", "13900000001", "家人");
    // The typed number is compared after leading and trailing blanks and tabs are trimmed, so all
    // three spellings match the stored one and get msg6.
    for (const char* typed : {"13900000001", "13900000001 ", " 13900000001\t"}) {
        SCOPED_TRACE(typed);
        auto book = AddWindow();
        book->RzEdit2->setText("李四");
        book->RzComboBox1->setCurrentIndex(2);
        book->RzEdit4->setText(typed);
        book->RzBitBtn1Click();
        EXPECT_EQ(messages.LastText(), LangText("book", "msg6"));
        EXPECT_NE(book->result(), kModalOk);
    }
    EXPECT_EQ(Stored(), QStringList{"张三/13900000001/家人"});

    // With no group chosen the row is stored under 我的朋友, and the trailing blank is dropped from
    // the mobile.
    auto other = AddWindow();
    other->RzEdit2->setText("李四");
    other->RzEdit4->setText("13900000002 ");
    other->RzBitBtn1Click();
    EXPECT_EQ(messages.LastText(), LangText("book", "msg4"));
    EXPECT_EQ(other->result(), kModalOk);
    EXPECT_EQ(Stored(), QStringList({"张三/13900000001/家人", "李四/13900000002/我的朋友"}));
}

// A blanks-only mobile trims to empty, and two empty mobiles are both saved, so the duplicate
// check passes over an empty number.
TEST_F(PhoneBook, ABlankMobileNumberIsNoDuplicateOfAnotherBlankOne) {
    for (const char* name : {"张三", "李四"}) {
        auto book = AddWindow();
        book->RzEdit2->setText(name);
        book->RzEdit4->setText("  ");
        book->RzBitBtn1Click();
        EXPECT_EQ(messages.LastText(), LangText("book", "msg4")) << name;
        EXPECT_EQ(book->result(), kModalOk) << name;
    }
    EXPECT_EQ(Stored(), QStringList({"张三//我的朋友", "李四//我的朋友"}));
}

TEST_F(PhoneBook, EditingSavesTheSameContactWithoutTheDuplicateCheck) {
    Store("张三", "13900000001", "家人");
    Store("李四", "13900000002", "同事");
    // The row's 编号 key is read back so the window can be put into editing that row.
    SqlOutcome row = FindContactsByMobile(db_, "13900000002");
    ASSERT_TRUE(row.rows.next());
    const qint64 id = row.rows.value("编号").toLongLong();

    TPhone_book book(db_);
    book.refreshLanguage();
    book.ModeS = "Edit";
    book.editbh = QString::number(id);
    // Filling picks the group by its text, 同事, and brings back the birthday Store wrote as a date.
    book.FillFrom(id, ContactOfRow(row.rows));
    EXPECT_TRUE(book.RzEdit1->text().isEmpty());
    EXPECT_EQ(book.RzComboBox1->currentText(), "同事");
    EXPECT_EQ(book.RzDateTimePicker1->date(), QDate(1990, 1, 2));
    // Giving 李四 the mobile of 张三 is accepted in edit mode, and index 6 stores 其他; the row count
    // stays two, so the row is updated in place.
    book.RzEdit4->setText("13900000001");
    book.RzComboBox1->setCurrentIndex(6);
    book.RzBitBtn1Click();
    EXPECT_EQ(book.result(), kModalOk);
    EXPECT_EQ(Stored(), QStringList({"张三/13900000001/家人", "李四/13900000001/其他"}));
}

// Name, net name and home phone keep their blanks; every other text is trimmed.
TEST_F(PhoneBook, StoresNameNetNameAndHomePhoneAsTypedAndTrimsTheRest) {
    auto book = AddWindow();
    // Only enabled RzEdit boxes get " x "; the mobile box is among them, which is why the row is
    // then found by the trimmed mobile x.
    for (QLineEdit* box : book->findChildren<QLineEdit*>())
        if (box->isEnabled() && box->objectName().startsWith("RzEdit")) box->setText(" x ");
    book->RzMemo1->setPlainText("\n remarks \n");
    // Index 1 of the nationality box is 汉族, matching NationalityList below.
    book->RzComboBox2->setCurrentIndex(1);
    book->RzRadioButtonFemale->setChecked(true);
    book->RzDateTimePicker1->setDate(QDate(2001, 2, 3));
    book->RzBitBtn1Click();
    ASSERT_EQ(book->result(), kModalOk);

    SqlOutcome row = FindContactsByMobile(db_, "x");
    ASSERT_TRUE(row.rows.next());
    ContactRecord stored = ContactOfRow(row.rows);
    EXPECT_EQ(stored.name, " x ");
    EXPECT_EQ(stored.netName, " x ");
    EXPECT_EQ(stored.homePhone, " x ");
    for (const QString& trimmed :
         {stored.bloodType, stored.officePhone, stored.secondNumber, stored.fax, stored.postcode,
          stored.address, stored.qq, stored.email, stored.webSite})
        EXPECT_EQ(trimmed, "x");
    EXPECT_EQ(stored.remarks, "remarks");
    EXPECT_EQ(stored.nationality, "汉族");
    EXPECT_EQ(stored.sex, "女");
    EXPECT_EQ(stored.group, "我的朋友");
    // The date is stored with midnight as its time.
    EXPECT_EQ(row.rows.value("生日").toString(), "2001-02-03 00:00:00");
}

// A contact saved under a group name of another language shows no group; saving it then
// asks for one.
TEST_F(PhoneBook, FillingMatchesListsByTextAndLeavesThemEmptyOtherwise) {
    // Texts from another language match no item, so both boxes get index -1 and neither sex button
    // is checked.
    ContactRecord foreign;
    foreign.name = "Ann";
    foreign.sex = "Female";
    foreign.nationality = "Martian";
    foreign.mobile = "1";
    foreign.group = "Family";
    TPhone_book book(db_);
    book.refreshLanguage();
    book.ModeS = "Edit";
    book.FillFrom(7, foreign);
    EXPECT_EQ(book.RzComboBox1->currentIndex(), -1);
    EXPECT_EQ(book.RzComboBox2->currentIndex(), -1);
    EXPECT_FALSE(book.RzRadioButtonMale->isChecked());
    EXPECT_FALSE(book.RzRadioButtonFemale->isChecked());
    // The save stops at the missing group, yet by then the male button is checked, so the sex
    // default is applied before that check.
    book.RzBitBtn1Click();
    EXPECT_EQ(messages.LastText(), LangText("book", "msg2"));
    EXPECT_TRUE(book.RzRadioButtonMale->isChecked());

    // Matching is by exact text: 壮族 is the last of the 55 nationalities, index 54, and 网友 is group
    // index 5.
    foreign.nationality = "壮族";
    foreign.group = "网友";
    book.FillFrom(7, foreign);
    EXPECT_EQ(book.RzComboBox2->currentIndex(), 54);
    EXPECT_EQ(book.RzComboBox1->currentIndex(), 5);
}

// After switching to English the nationalities stay in Chinese, while the groups, the title and
// the buttons follow the language.
TEST_F(PhoneBook, NationalityListIsTheFixedUntranslatedList) {
    QStringList list = NationalityList();
    ASSERT_EQ(list.size(), 55);
    EXPECT_EQ(list.front(), "蒙古族");
    EXPECT_EQ(list[1], "汉族");
    EXPECT_EQ(list.back(), "壮族");
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), 55);
    OpenLanguageFile("English");
    auto book = AddWindow();
    EXPECT_EQ(book->RzComboBox2->itemText(0), "蒙古族");
    EXPECT_EQ(book->RzComboBox1->itemText(1), "Family");
    EXPECT_EQ(book->windowTitle(), "Phone book");
    EXPECT_EQ(book->RzRadioButtonMale->text(), "Male");
}

}  // namespace
}  // namespace talvoro
