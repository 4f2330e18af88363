/*
 * Builds each statement and runs it on the account connection through Run. Run prepares the text,
 * binds the values to :A, :B, … in the order given, executes, and returns the query with any error
 * in a SqlOutcome. Contact rows are written through one shared column list, kContactColumns, and
 * ContactValues, which must keep the same order. ContactOfRow reads a full row back by column
 * name. Call-log statements add an optional kind condition, and the listing adds quoted headings
 * as column aliases.
 */
#include "contacts/database_statements.h"

#include <QStringList>
#include <QVariant>
#include <vector>

namespace talvoro {
namespace {

// Order matters: AddContact and SaveContact pair the i-th column with placeholder i and the i-th
// value of ContactValues. [E-MAIL] is bracket-quoted because of its hyphen; ContactOfRow reads the
// column back as E-MAIL.
constexpr const char* kContactColumns[] = {
    "姓名",     "性别",     "生日",     "民族",   "血型",     "网名",
    "住宅电话", "单位电话", "手机号码", "小灵通", "传真号码", "邮政编码",
    "家庭住址", "QQ号",     "[E-MAIL]", "网址",   "备注",     "类型"};

// Placeholders are named by letters in the order of their values: :A, :B, …
QString Placeholder(int index) {
    // Index 0 gives :A and index 17 gives :R; SaveContact's key, at index 18, gets :S.
    return QStringLiteral(":") + QChar(u'A' + index);
}

SqlOutcome Run(AccountDatabase& database, const QString& statement,
               const std::vector<QVariant>& values = {}) {
    // A closed connection fails before prepare. The error is the connection's own when it has one;
    // otherwise it is a connection error built from the account's problem text, or from a fixed
    // text when that is empty.
    QSqlDatabase db = database.Connection();
    SqlOutcome outcome{QSqlQuery(db), {}};
    if (!db.isOpen()) {
        const QString problem =
            database.Problem().isEmpty() ? QString("no account database") : database.Problem();
        outcome.error = db.lastError().isValid()
                            ? db.lastError()
                            : QSqlError(problem, {}, QSqlError::ConnectionError);
        return outcome;
    }
    // When prepare fails, its error is returned and nothing is bound or run.
    if (!outcome.rows.prepare(statement)) {
        outcome.error = outcome.rows.lastError();
        return outcome;
    }
    for (size_t i = 0; i < values.size(); ++i)
        outcome.rows.bindValue(Placeholder(static_cast<int>(i)), values[i]);
    if (!outcome.rows.exec()) outcome.error = outcome.rows.lastError();
    return outcome;
}

// Texts are stored as texts even when empty, never as NULL.
QVariant Text(const QString& text) {
    // A null QString would bind as NULL. Binding an empty text instead lets selects that compare
    // with = still match the row.
    return text.isNull() ? QString("") : text;
}

// The values of a contact in the column order of kContactColumns.
std::vector<QVariant> ContactValues(const ContactRecord& c) {
    // The birthday is stored as text through DateTimeText; ContactOfRow parses it back with
    // DateTimeFromText.
    return {Text(c.name),         Text(c.sex),         Text(DateTimeText(c.birthday)),
            Text(c.nationality),  Text(c.bloodType),   Text(c.netName),
            Text(c.homePhone),    Text(c.officePhone), Text(c.mobile),
            Text(c.secondNumber), Text(c.fax),         Text(c.postcode),
            Text(c.address),      Text(c.qq),          Text(c.email),
            Text(c.webSite),      Text(c.remarks),     Text(c.group)};
}

// A kind of call as a condition on the history; nothing for every kind.
QString KindCondition(const QString& type, int placeholder) {
    // For example, "CALLIN" with placeholder 0 gives " where type=:A", and KindValue supplies the
    // value. An empty kind adds neither condition nor value, so placeholders and values stay equal
    // in number.
    return type.isEmpty() ? QString() : " where type=" + Placeholder(placeholder);
}

std::vector<QVariant> KindValue(const QString& type) {
    if (type.isEmpty()) return {};
    return {type};
}

// A column heading as an SQL name: quoted, with its own quotes doubled, so any text is
// only ever a name (the driver drops the quotes from the name it reports).
QString Heading(const QString& heading, const char* column) {
    // For example, the heading Ab"c becomes "Ab""c". An empty heading leaves the bare column name.
    if (heading.isEmpty()) return column;
    QString quoted = heading;
    return '"' + quoted.replace('"', "\"\"") + '"';
}

}  // namespace

SqlOutcome FindContactsByMobile(AccountDatabase& database, const QString& mobile) {
    return Run(database, "select * from Contact where 手机号码=:A", {Text(mobile)});
}

SqlOutcome AddContact(AccountDatabase& database, const ContactRecord& contact) {
    QStringList columns, placeholders;
    // The eighteen columns give insert into Contact(姓名,…,类型) values(:A,…,:R).
    for (int i = 0; i < static_cast<int>(std::size(kContactColumns)); ++i) {
        columns << kContactColumns[i];
        placeholders << Placeholder(i);
    }
    return Run(
        database,
        "insert into Contact(" + columns.join(',') + ") values(" + placeholders.join(',') + ")",
        ContactValues(contact));
}

SqlOutcome SaveContact(AccountDatabase& database, qint64 id, const ContactRecord& contact) {
    QStringList assignments;
    int count = static_cast<int>(std::size(kContactColumns));
    for (int i = 0; i < count; ++i)
        assignments << QString(kContactColumns[i]) + "=" + Placeholder(i);
    std::vector<QVariant> values = ContactValues(contact);
    // The key goes last, so it binds to :S after the eighteen assignments :A to :R.
    values.push_back(id);
    return Run(database,
               "update Contact set " + assignments.join(',') + " where 编号=" + Placeholder(count),
               values);
}

SqlOutcome SelectGroupContacts(AccountDatabase& database, const QString& group) {
    return Run(
        database,
        "select 编号,姓名,性别,年龄,住宅电话,单位电话,手机号码,传真号码 from Contact where 类型=:A",
        {Text(group)});
}

SqlOutcome SelectContact(AccountDatabase& database, qint64 id) {
    return Run(database, "select * from Contact where 编号=:A", {id});
}

ContactRecord ContactOfRow(const QSqlQuery& row) {
    auto text = [&row](const char* column) { return row.value(column).toString(); };
    return {text("姓名"),     text("性别"),     DateTimeFromText(text("生日")),
            text("民族"),     text("血型"),     text("网名"),
            text("住宅电话"), text("单位电话"), text("手机号码"),
            text("小灵通"),   text("传真号码"), text("邮政编码"),
            text("家庭住址"), text("QQ号"),     text("E-MAIL"),
            text("网址"),     text("备注"),     text("类型")};
}

SqlOutcome MoveContact(AccountDatabase& database, qint64 id, const QString& group) {
    // A move changes only 类型; the key stays the same.
    return Run(database, "update Contact set 类型=:A where 编号=:B", {Text(group), id});
}

SqlOutcome SelectGroupNames(AccountDatabase& database, const QString& group) {
    return Run(database, "select 姓名 from Contact where 类型=:A", {Text(group)});
}

SqlOutcome DeleteContactsByName(AccountDatabase& database, const QString& name) {
    return Run(database, "delete from Contact where 姓名=:A", {Text(name)});
}

SqlOutcome DeleteContact(AccountDatabase& database, qint64 id) {
    return Run(database, "delete from Contact where 编号=:A", {id});
}

SqlOutcome LogCall(AccountDatabase& database, const QString& type, const QString& caller,
                   const QString& called, const QDateTime& moment) {
    QString time = DateTimeText(moment);
    return Run(database,
               "insert into Call_Log(type,starttime,endtime,CALLER,CALLED) values(:A,:B,:C,:D,:E)",
               {Text(type), time, time, Text(caller), Text(called)});
}

SqlOutcome SelectCallLog(AccountDatabase& database, const QString& type,
                         const CallLogHeadings& headings, bool english) {
    // With english, id and called keep their own names, the times become StartTime and EndTime,
    // and only caller takes its heading. Otherwise each column takes its heading.
    QString columns = english ? "id, caller as " + Heading(headings.caller, "caller") +
                                    ", called, starttime as StartTime, endtime as EndTime"
                              : "id as " + Heading(headings.id, "id") + ", caller as " +
                                    Heading(headings.caller, "caller") + ", called as " +
                                    Heading(headings.called, "called") + ", starttime as " +
                                    Heading(headings.starttime, "starttime") + ", endtime as " +
                                    Heading(headings.endtime, "endtime");
    // Rows are newest end time first, with the higher id first among equal times.
    return Run(database,
               "select " + columns + " from call_log" + KindCondition(type, 0) +
                   " order by endtime desc, id desc",
               KindValue(type));
}

SqlOutcome DeleteCallLogRow(AccountDatabase& database, qint64 id) {
    return Run(database, "delete from call_log where id=:A", {id});
}

SqlOutcome ClearCallLog(AccountDatabase& database, const QString& type) {
    // An empty kind deletes every row of the history.
    return Run(database, "delete from call_log" + KindCondition(type, 0), KindValue(type));
}

}  // namespace talvoro
