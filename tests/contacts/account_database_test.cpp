// The account database against real SQLite files: the template the build makes, the
// per-account copies and every statement with values that would break spliced SQL.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlRecord>
#include <QStringList>
#include <csignal>

#include "contacts/account_database.h"
#include "contacts/database_statements.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// The template the build writes beside the binary; each fixture copies it, and later checks
// compare against it to show it was left untouched.
const fs::path kBuiltTemplate = fs::path(TALVORO_BIN_DIR) / "data" / "sys.mdb";

// A data folder holding a copy of the template the build made.
class AccountDatabaseTest : public testing::Test {
  protected:
    // Every test starts from a fresh temporary folder holding its own data/sys.mdb, so no test
    // sees another's account files or permission changes.
    AccountDatabaseTest() {
        fs::create_directories(data());
        fs::copy_file(kBuiltTemplate, data() / "sys.mdb");
    }
    fs::path data() const { return dir_.path() / "data"; }

    test::TempDir dir_;
};

// Takes the outcome by value and reads every row's `column` as text. A failed outcome records a
// test failure that shows the statement's error, and yields an empty list, just as a query with no
// rows does.
QStringList Column(SqlOutcome outcome, const char* column) {
    QStringList values;
    EXPECT_TRUE(outcome.ok()) << outcome.error.text().toStdString();
    while (outcome.rows.next())
        values << outcome.rows.value(column).toString();
    return values;
}

// Reads SQLite's table_info for `table` on the account's own connection. The names come back in
// declaration order, so comparing with a list checks their order as well as the set.
QStringList TableColumns(AccountDatabase& db, const QString& table) {
    QSqlQuery query(db.Connection());
    EXPECT_TRUE(query.exec("pragma table_info(" + table + ")"));
    QStringList names;
    while (query.next())
        names << query.value("name").toString();
    return names;
}

// Only name, sex, birthday, mobile and group are set, and the other fields keep their defaults.
// The fixed birthday, 1990-04-05 06:07:08, is read back as text in
// ContactStatementsStoreQuotesAsTyped.
ContactRecord Contact(const QString& name, const QString& mobile, const QString& group) {
    ContactRecord c;
    c.name = name;
    c.sex = "男";
    c.birthday = QDateTime(QDate(1990, 4, 5), QTime(6, 7, 8));
    c.mobile = mobile;
    c.group = group;
    return c;
}

// The copied template has a Contact table of 20 columns and a Call_Log table of 6, and a new
// account starts with no contacts.
TEST_F(AccountDatabaseTest, TemplateHoldsBothTablesWithTheirColumns) {
    AccountDatabase db(data());
    ASSERT_TRUE(db.OpenAccountDatabase("8613800000000"));
    EXPECT_EQ(TableColumns(db, "Contact"),
              QStringList({"编号",   "姓名",     "性别",     "生日",     "民族",
                           "血型",   "网名",     "住宅电话", "单位电话", "手机号码",
                           "小灵通", "传真号码", "邮政编码", "家庭住址", "QQ号",
                           "E-MAIL", "网址",     "备注",     "类型",     "年龄"}));
    EXPECT_EQ(TableColumns(db, "Call_Log"),
              QStringList({"id", "type", "starttime", "endtime", "caller", "called"}));
    EXPECT_TRUE(Column(FindContactsByMobile(db, "1"), "姓名").isEmpty());
}

// Each account gets its own copy: a contact added under 甲001 is not seen under B, and B's call is
// not in 甲001's log when that account is opened again. File() names whichever account is open now.
TEST_F(AccountDatabaseTest, FirstOpenCopiesTheTemplateAndLaterOpensKeepEachAccountsRows) {
    AccountDatabase db(data());
    ASSERT_TRUE(db.OpenAccountDatabase("甲001"));
    EXPECT_EQ(ReadFileBytes(data() / "甲001.mdb"), ReadFileBytes(data() / "sys.mdb"));
    ASSERT_TRUE(AddContact(db, Contact("张三", "13900000001", "家人")).ok());

    ASSERT_TRUE(db.OpenAccountDatabase("B"));
    EXPECT_TRUE(Column(SelectGroupNames(db, "家人"), "姓名").isEmpty());
    ASSERT_TRUE(LogCall(db, "CALLOUT", "B", "123", QDateTime::currentDateTime()).ok());

    ASSERT_TRUE(db.OpenAccountDatabase("甲001"));
    EXPECT_EQ(Column(SelectGroupNames(db, "家人"), "姓名"), QStringList({"张三"}));
    EXPECT_TRUE(Column(SelectCallLog(db, "", {}, false), "called").isEmpty());
    EXPECT_EQ(db.File(), data() / "甲001.mdb");
}

// Opening an account whose file is not a database still succeeds. Its statements fail instead, and
// the file keeps its bytes rather than being overwritten by the template.
TEST_F(AccountDatabaseTest, AnExistingAccountFileIsNeverReplaced) {
    WriteFileBytes(data() / "broken.mdb", "not a database");
    AccountDatabase db(data());
    ASSERT_TRUE(db.OpenAccountDatabase("broken"));
    EXPECT_FALSE(SelectGroupNames(db, "家人").ok());
    EXPECT_EQ(ReadFileBytes(data() / "broken.mdb"), "not a database");
}

// Keeps only the permission bits, so the comparisons below ignore the file type.
fs::perms ModeOf(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// Contacts and call history are the owner's alone: a readable template and a readable
// folder or file left by an earlier version end up owner-only.
TEST_F(AccountDatabaseTest, AccountFilesAndTheirFolderAreOwnerOnly) {
    // The template and old.mdb start at 0644 and the folder at 0755. Opening and writing "new"
    // must leave new.mdb at 0600 and the folder at 0700, and reopening "old" must tighten old.mdb
    // to 0600.
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read;
    fs::permissions(data() / "sys.mdb", readable);
    fs::permissions(
        data(), readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    fs::copy_file(data() / "sys.mdb", data() / "old.mdb");
    fs::permissions(data() / "old.mdb", readable);

    AccountDatabase db(data());
    ASSERT_TRUE(db.OpenAccountDatabase("new"));
    ASSERT_TRUE(AddContact(db, Contact("x", "1", "家人")).ok());
    EXPECT_EQ(ModeOf(data() / "new.mdb"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ModeOf(data()), fs::perms::owner_all);
    ASSERT_TRUE(db.OpenAccountDatabase("old"));
    EXPECT_EQ(ModeOf(data() / "old.mdb"), fs::perms::owner_read | fs::perms::owner_write);

    // A folder that does not exist yet, with the template given explicitly, is created owner-only.
    AccountDatabase fresh(dir_.path() / "made", data() / "sys.mdb");
    ASSERT_TRUE(fresh.OpenAccountDatabase("new"));
    EXPECT_EQ(ModeOf(dir_.path() / "made"), fs::perms::owner_all);
}

// A data folder of another user's that anyone may write to, as one in a shared temporary
// folder may be: the user cannot make it private, so no account file goes there, and every
// statement says why. The second user is "nobody", in a child process.
TEST_F(AccountDatabaseTest, AFolderThatCannotBeMadePrivateIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    constexpr uid_t kNobody = 65534;
    // The parent is writable only by root, but data itself is 0777 and owned by root, so "nobody"
    // can write there but cannot change its mode.
    fs::permissions(dir_.path(),
                    fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(data(), fs::perms::all);
    fs::permissions(data() / "sys.mdb", fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::group_read | fs::perms::others_read);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Exit codes: 0 means refused with the folder and the reason in the error, 1 means the account
    // file was opened anyway, 2 means refused without saying why, and 3 means the drop to "nobody"
    // failed or the folder was not writable. The group is set first, because after setuid the
    // process could no longer change it.
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::access(data().c_str(), W_OK) != 0)
            ::_exit(3);
        AccountDatabase db(data());
        const bool opened = db.OpenAccountDatabase("8001");
        const QString error = AddContact(db, Contact("x", "1", "家人")).error.text();
        const bool explained = error.contains(QString::fromStdString(data().string())) &&
                               error.contains("cannot be made private");
        ::_exit(opened ? 1 : explained ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the second user cannot reach the folder";
    EXPECT_NE(WEXITSTATUS(status), 1) << "opened an account file in another user's open folder";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the statements do not say why there is no account file";
    // The refusal must hold on disk as well: nothing was created under the account's name.
    EXPECT_FALSE(fs::exists(data() / "8001.mdb"));
}

// A disk that fills during the copy: the account file does not appear half-written, and
// the next open, with room again, makes it whole.
TEST_F(AccountDatabaseTest, FullDiskDuringTheCopyLeavesNoAccountFile) {
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
    // test process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit full = before;
    full.rlim_cur = 4096;
    // With a 4096-byte limit, the copy of a template larger than that, as checked below, cannot
    // finish. The open still reports success, and no account file is left.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    AccountDatabase db(data());
    EXPECT_TRUE(db.OpenAccountDatabase("full"));
    // The limit is restored before the checks, so a failed assertion cannot leave the process
    // unable to write.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_GT(fs::file_size(data() / "sys.mdb"), 4096u);
    EXPECT_FALSE(fs::exists(data() / "full.mdb"));

    ASSERT_TRUE(db.OpenAccountDatabase("full"));
    EXPECT_EQ(ReadFileBytes(data() / "full.mdb"), ReadFileBytes(data() / "sys.mdb"));
    EXPECT_TRUE(AddContact(db, Contact("x", "1", "家人")).ok());
    // Every entry left in the folder must end in .mdb, so no temporary copy from the failed run
    // survives.
    for (const auto& entry : fs::directory_iterator(data()))
        EXPECT_EQ(entry.path().extension(), ".mdb") << "left behind: " << entry.path();
}

// A run killed while copying the template leaves its temporary copy; the next first open of
// that account removes it, unless it is recent enough to be another run's copy in progress.
TEST_F(AccountDatabaseTest, FirstOpenRemovesTheCopiesAKilledRunLeftBehind) {
    // Temporary copies are named <account>.mdb.tmp-<suffix>. Two are backdated an hour; the second
    // 8001 copy keeps the current time, like a copy still being written.
    const fs::path abandoned = data() / "8001.mdb.tmp-Ab12Cd";
    const fs::path inProgress = data() / "8001.mdb.tmp-Ef34Gh";
    const fs::path otherAccount = data() / "8002.mdb.tmp-Ij56Kl";
    for (const fs::path& copy : {abandoned, inProgress, otherAccount})
        WriteFileBytes(copy, "half a database");
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(abandoned, hourAgo);
    fs::last_write_time(otherAccount, hourAgo);

    AccountDatabase db(data());
    // Only the hour-old copy of the same account is removed. The fresh 8001 copy and the other
    // account's copy stay.
    ASSERT_TRUE(db.OpenAccountDatabase("8001"));
    EXPECT_TRUE(fs::exists(data() / "8001.mdb"));
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(inProgress));
    EXPECT_TRUE(fs::exists(otherAccount));
}

// Without a template the open still returns true, but no file is made, and the first statement
// fails with a non-empty error.
TEST_F(AccountDatabaseTest, MissingTemplateLeavesNoFileAndTheFirstStatementFails) {
    fs::remove(data() / "sys.mdb");
    AccountDatabase db(data());
    EXPECT_TRUE(db.OpenAccountDatabase("nobody"));
    SqlOutcome outcome = SelectGroupNames(db, "家人");
    EXPECT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.error.text().isEmpty());
    EXPECT_FALSE(fs::exists(data() / "nobody.mdb"));
}

TEST_F(AccountDatabaseTest, AccountNamesThatAreNoFileNameAreRefused) {
    AccountDatabase db(data());
    ASSERT_TRUE(db.OpenAccountDatabase("good"));
    // The names are empty, dot and dot-dot, the template's own name, paths using either separator,
    // and a name holding a NUL. That last one is built with an explicit length of 3 so the NUL is
    // kept.
    for (std::string name :
         {std::string(), std::string("."), std::string(".."), std::string("sys"),
          std::string("../sys"), std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsUsableAccountName(name));
        EXPECT_FALSE(db.OpenAccountDatabase(name));
        // After each refusal no account is open, so the statement fails instead of writing into
        // "good".
        EXPECT_TRUE(db.File().empty());
        // Nothing runs against the previous account's file under the refused name.
        EXPECT_FALSE(AddContact(db, Contact("x", "1", "家人")).ok());
    }
    // Neither "sys" nor "../sys" touched the template or made a sys.mdb.mdb in the parent folder,
    // while a name that only begins with dots, or holds a quote, is still usable.
    EXPECT_EQ(fs::directory_entry(data() / "sys.mdb").file_size(), fs::file_size(kBuiltTemplate));
    EXPECT_FALSE(fs::exists(dir_.path() / "sys.mdb.mdb"));
    EXPECT_TRUE(IsUsableAccountName("..a"));
    EXPECT_TRUE(IsUsableAccountName("O'Brien"));
}

TEST_F(AccountDatabaseTest, ContactStatementsStoreQuotesAsTyped) {
    AccountDatabase db(data());
    ASSERT_TRUE(db.OpenAccountDatabase("O'Brien"));
    // The quotes and the SQL-like remark must be stored and found as plain text, and the table
    // must not be emptied.
    ContactRecord tricky = Contact("O'Brien", "139'0", "家人");
    tricky.remarks = "x'); delete from Contact; --";
    tricky.email = "a@b.c";
    ASSERT_TRUE(AddContact(db, tricky).ok());
    ASSERT_TRUE(AddContact(db, Contact("李四", "13900000002", "同事")).ok());
    ASSERT_TRUE(AddContact(db, Contact("李四", "13900000003", "家人")).ok());

    SqlOutcome found = FindContactsByMobile(db, "139'0");
    ASSERT_TRUE(found.ok() && found.rows.next());
    EXPECT_EQ(found.rows.value("备注").toString(), tricky.remarks);
    EXPECT_EQ(found.rows.value("E-MAIL").toString(), "a@b.c");
    // The birthday is stored as "yyyy-MM-dd hh:mm:ss" text, and DateTimeFromText turns it back
    // into the same QDateTime.
    EXPECT_EQ(found.rows.value("生日").toString(), "1990-04-05 06:07:08");
    EXPECT_EQ(DateTimeFromText(found.rows.value("生日").toString()), tricky.birthday);
    qint64 id = found.rows.value("编号").toLongLong();

    SqlOutcome group = SelectGroupContacts(db, "家人");
    ASSERT_TRUE(group.ok());
    // A group listing has 8 columns and holds only the group's contacts, so 李四 of 同事 is not in it.
    EXPECT_EQ(group.rows.record().count(), 8);
    EXPECT_EQ(Column(SelectGroupContacts(db, "家人"), "手机号码"),
              QStringList({"139'0", "13900000003"}));

    ContactRecord edited = tricky;
    edited.name = "O'Brien Jr";
    edited.sex = "女";
    ASSERT_TRUE(SaveContact(db, id, edited).ok());
    SqlOutcome current = SelectContact(db, id);
    ASSERT_TRUE(current.ok() && current.rows.next());
    ContactRecord stored = ContactOfRow(current.rows);
    EXPECT_EQ(stored.name, "O'Brien Jr");
    EXPECT_EQ(stored.sex, "女");
    EXPECT_EQ(stored.remarks, tricky.remarks);
    EXPECT_EQ(stored.birthday, tricky.birthday);

    // Moving the contact to a group whose name holds a quote takes it out of 家人, leaving only the
    // 家人 李四 there.
    ASSERT_TRUE(MoveContact(db, id, "客'户").ok());
    EXPECT_EQ(Column(SelectGroupNames(db, "客'户"), "姓名"), QStringList({"O'Brien Jr"}));
    EXPECT_EQ(Column(SelectGroupNames(db, "家人"), "姓名"), QStringList({"李四"}));

    // Deleting by name removes both 李四 rows, whatever their group.
    ASSERT_TRUE(DeleteContactsByName(db, "李四").ok());
    EXPECT_TRUE(Column(SelectGroupNames(db, "同事"), "姓名").isEmpty());
    ASSERT_TRUE(DeleteContact(db, id).ok());
    EXPECT_TRUE(Column(FindContactsByMobile(db, "139'0"), "姓名").isEmpty());
}

TEST_F(AccountDatabaseTest, CallLogListsNewestFirstByKindAndClears) {
    AccountDatabase db(data());
    ASSERT_TRUE(db.OpenAccountDatabase("caller"));
    // Three calls of different kinds, one minute and then one day apart, so newest-first order is
    // 3,4, then caller, then 1'1.
    QDateTime t0(QDate(2026, 1, 2), QTime(3, 4, 5));
    ASSERT_TRUE(LogCall(db, "CALLOUT", "caller", "1'1", t0).ok());
    ASSERT_TRUE(LogCall(db, "CALLIN", "222", "caller", t0.addSecs(60)).ok());
    ASSERT_TRUE(LogCall(db, "CONFERENCE", "caller", "3,4", t0.addDays(1)).ok());

    // These headings rename the five listed columns; the double quote inside one of them must
    // survive as part of the column's name.
    CallLogHeadings headings{"编号", "主叫", "被\"叫", "开始", "结束"};
    SqlOutcome all = SelectCallLog(db, "", headings, false);
    ASSERT_TRUE(all.ok());
    QSqlRecord columns = all.rows.record();
    EXPECT_EQ(columns.fieldName(1), "主叫");
    EXPECT_EQ(columns.fieldName(4), "结束");
    QStringList called;
    while (all.rows.next()) {
        called << all.rows.value(2).toString();
        // In every logged row the start and end text are the same.
        EXPECT_EQ(all.rows.value(3).toString(), all.rows.value(4).toString());
    }
    EXPECT_EQ(called, QStringList({"3,4", "caller", "1'1"}));
    // Without headings the raw column names are used, and the oldest row's start time reads back
    // in the stored text format.
    EXPECT_EQ(Column(SelectCallLog(db, "", {}, false), "starttime").last(), "2026-01-02 03:04:05");

    // With the flag set and kind CALLIN, the caller column keeps its heading while the called and
    // end columns get English names. Only the one incoming call is listed.
    SqlOutcome english = SelectCallLog(db, "CALLIN", headings, true);
    ASSERT_TRUE(english.ok());
    EXPECT_EQ(english.rows.record().fieldName(1), "主叫");
    EXPECT_EQ(english.rows.record().fieldName(2), "called");
    EXPECT_EQ(english.rows.record().fieldName(4), "EndTime");
    ASSERT_TRUE(english.rows.next());
    EXPECT_EQ(english.rows.value(1).toString(), "222");
    EXPECT_FALSE(english.rows.next());

    SqlOutcome in = SelectCallLog(db, "CALLIN", {}, false);
    ASSERT_TRUE(in.ok() && in.rows.next());
    // Column 0 is the row id that DeleteCallLogRow takes.
    ASSERT_TRUE(DeleteCallLogRow(db, in.rows.value(0).toLongLong()).ok());
    EXPECT_EQ(Column(SelectCallLog(db, "", {}, false), "called"), QStringList({"3,4", "1'1"}));

    ASSERT_TRUE(ClearCallLog(db, "CONFERENCE").ok());
    EXPECT_EQ(Column(SelectCallLog(db, "", {}, false), "called"), QStringList({"1'1"}));
    // An empty kind clears every kind of call.
    ASSERT_TRUE(ClearCallLog(db, "").ok());
    EXPECT_TRUE(Column(SelectCallLog(db, "", {}, false), "called").isEmpty());
}

}  // namespace
}  // namespace talvoro
