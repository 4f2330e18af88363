#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <filesystem>
#include <string_view>

#include "platform/account_name.h"

// The per-account database: data/<account>.mdb in the program's writable folder, made on
// first use as a copy of the empty template data/sys.mdb of its resource folder, holding the
// account's phone book (Contact) and call history (Call_Log). One connection, pointed at the
// signed-in account's file and opened when the first statement needs it.
namespace talvoro {

// Every date-time in an account database is this text, "YYYY-MM-DD HH:MM:SS".
QString DateTimeText(const QDateTime& moment);
// The date-time of such a text; an invalid one when the text has another form.
QDateTime DateTimeFromText(const QString& text);

class AccountDatabase {
  public:
    // The program's data folders: the account files in <writable folder>/data, the
    // template in <resource folder>/data.
    AccountDatabase();
    // Another data folder holding sys.mdb and the account files.
    explicit AccountDatabase(std::filesystem::path dataFolder);
    // The account files in `dataFolder`, the template elsewhere.
    AccountDatabase(std::filesystem::path dataFolder, std::filesystem::path templateFile);
    ~AccountDatabase();
    AccountDatabase(const AccountDatabase&) = delete;
    AccountDatabase& operator=(const AccountDatabase&) = delete;

    // Points the connection at <data folder>/<account>.mdb, first copying the template
    // there when the file does not exist; an existing file is never replaced. The previous
    // connection is closed. The connection itself opens on first use. An account name
    // that cannot be a file name (see IsUsableAccountName) is refused: the connection is
    // closed, points at nothing, and the result is false. So is a data folder or account
    // file that other users may enter and whose mode cannot be made owner-only; Problem()
    // then says why.
    bool OpenAccountDatabase(std::string_view account);

    // Why the last OpenAccountDatabase refused a sound account name; empty otherwise.
    const QString& Problem() const { return problem_; }

    // The connection, opened now if it is not yet open. When no account file is set or it
    // cannot be opened, the connection is closed and lastError() says why.
    QSqlDatabase Connection();

    // The file the connection points at; empty before the first successful open.
    const std::filesystem::path& File() const { return file_; }
    const std::filesystem::path& TemplateFile() const { return templateFile_; }

  private:
    std::filesystem::path dataFolder_;
    std::filesystem::path templateFile_;
    std::filesystem::path file_;
    QString problem_;
    QString connectionName_;
};

}  // namespace talvoro
