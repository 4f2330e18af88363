#pragma once

#include <QSqlQuery>
#include <QStringList>
#include <filesystem>

#include "contacts/account_database.h"
#include "contacts/database_statements.h"
#include "shell/window_fixture.h"
#include "support/temp_dir.h"

namespace talvoro::test {

// An account database made from the template the build made, in a folder of its own, with
// the Simplified Chinese texts and a message recorder in place of message boxes.
class PhoneBookTest : public WindowTest {
  protected:
    PhoneBookTest() {
        std::filesystem::create_directories(data());
        std::filesystem::copy_file(std::filesystem::path(TALVORO_BIN_DIR) / "data" / "sys.mdb",
                                   data() / "sys.mdb");
        EXPECT_TRUE(db_.OpenAccountDatabase("80000001"));
    }
    std::filesystem::path data() const { return dir_.path() / "data"; }

    // Stores a contact directly, as an earlier run of the program would have.
    void Store(const QString& name, const QString& mobile, const QString& group) {
        ContactRecord c;
        c.name = name;
        c.sex = "男";
        c.birthday = QDateTime(QDate(1990, 1, 2), QTime(0, 0));
        c.homePhone = "010-" + mobile.right(4);
        c.mobile = mobile;
        c.group = group;
        ASSERT_TRUE(AddContact(db_, c).ok());
    }

    // "<姓名>/<手机号码>/<类型>" of every stored contact, in key order.
    QStringList Stored() {
        QSqlQuery q(db_.Connection());
        EXPECT_TRUE(q.exec("select 姓名,手机号码,类型 from Contact order by 编号"));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + "/" + q.value(1).toString() + "/" +
                        q.value(2).toString();
        return rows;
    }

    TempDir dir_;
    AccountDatabase db_{data()};
};

}  // namespace talvoro::test
