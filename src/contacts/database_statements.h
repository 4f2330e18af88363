#pragma once

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include "contacts/account_database.h"

// Every statement the program runs on an account database. Values are bound, never
// spliced into the statement text, so a quote in a name or number is stored as typed.
// Each function runs its statement at once on the account's connection.
namespace talvoro {

// The outcome of one statement: the rows of a select (positioned before the first) and the
// engine's error when it failed.
struct SqlOutcome {
    QSqlQuery rows;
    QSqlError error;
    bool ok() const { return error.type() == QSqlError::NoError; }
};

// One row of the phone book, in the column order of table Contact.
struct ContactRecord {
    QString name;          // 姓名
    QString sex;           // 性别
    QDateTime birthday;    // 生日
    QString nationality;   // 民族
    QString bloodType;     // 血型
    QString netName;       // 网名
    QString homePhone;     // 住宅电话
    QString officePhone;   // 单位电话
    QString mobile;        // 手机号码
    QString secondNumber;  // 小灵通
    QString fax;           // 传真号码
    QString postcode;      // 邮政编码
    QString address;       // 家庭住址
    QString qq;            // QQ号
    QString email;         // E-MAIL
    QString webSite;       // 网址
    QString remarks;       // 备注
    QString group;         // 类型
};

// The phone book.
SqlOutcome FindContactsByMobile(AccountDatabase& database, const QString& mobile);
SqlOutcome AddContact(AccountDatabase& database, const ContactRecord& contact);
SqlOutcome SaveContact(AccountDatabase& database, qint64 id, const ContactRecord& contact);
// 编号, 姓名, 性别, 年龄, 住宅电话, 单位电话, 手机号码, 传真号码 of every contact of a group.
SqlOutcome SelectGroupContacts(AccountDatabase& database, const QString& group);
// Every column of the one contact with key `id`.
SqlOutcome SelectContact(AccountDatabase& database, qint64 id);
// The contact of a row that holds every column of Contact.
ContactRecord ContactOfRow(const QSqlQuery& row);
SqlOutcome MoveContact(AccountDatabase& database, qint64 id, const QString& group);
// 姓名 of every contact of a group.
SqlOutcome SelectGroupNames(AccountDatabase& database, const QString& group);
// Deletes every contact of that name, in every group.
SqlOutcome DeleteContactsByName(AccountDatabase& database, const QString& name);
// Deletes the one contact with key `id`.
SqlOutcome DeleteContact(AccountDatabase& database, qint64 id);

// The call history. Call kinds are "CALLOUT", "CALLIN", "CALLBACK" and "CONFERENCE"; an
// empty kind selects every row.
SqlOutcome LogCall(AccountDatabase& database, const QString& type, const QString& caller,
                   const QString& called, const QDateTime& moment);

// Column headings of the history listing; an empty heading leaves the column's own name.
struct CallLogHeadings {
    QString id, caller, called, starttime, endtime;
};
// The rows of one kind, newest first, as columns id, caller, called, starttime, endtime.
// `english` lists the columns under their own names, only the caller under its heading.
SqlOutcome SelectCallLog(AccountDatabase& database, const QString& type,
                         const CallLogHeadings& headings, bool english);
SqlOutcome DeleteCallLogRow(AccountDatabase& database, qint64 id);
SqlOutcome ClearCallLog(AccountDatabase& database, const QString& type);

}  // namespace talvoro
