/*
 * Wraps one SQLite connection. Database opens it and prepares Statements, which bind parameters,
 * step and read columns. Transaction brackets work in BEGIN IMMEDIATE and COMMIT and rolls back
 * from its destructor. Each failing call becomes a DbError carrying SQLite's message, and the file
 * is made owner-only before SQLite opens it.
 */
#include "sqlite_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace talvoro::platformd {
namespace {

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    // A null handle means SQLite could not allocate one, so there is no message to ask for.
    throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Owner-only, whether new or left by an earlier version with the default mode; SQLite gives
// its journal the database's mode.
void CreatePrivately(const std::string& path) {
    // O_NOFOLLOW refuses a symlink at `path`. The 0600 in open applies only on creation, so fchmod
    // narrows an existing file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;  // the open below says why
    ::fchmod(fd, 0600);
    ::close(fd);
}

}  // namespace

Database::Database(const std::string& path) {
    CreatePrivately(path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // The open can fail yet leave a handle, which must still be closed.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open " + path + ": " + message);
    }
    // This waits up to 5000 ms for another connection's lock before a call fails busy.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
    sqlite3_close(db_);
}

void Database::Execute(std::string_view sql) {
    char* error = nullptr;
    // A message from sqlite3_exec is owned by the caller and freed with sqlite3_free after
    // copying.
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw DbError(message);
    }
}

Statement Database::Prepare(std::string_view sql) {
    return Statement(db_, sql);
}

std::int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        Fail(db_, "prepare");
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive Bind.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        Fail(db_, "bind");
    }
    return *this;
}

Statement& Statement::BindInteger(int index, std::int64_t number) {
    if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

bool Statement::Step() {
    // Any code other than a row or done, such as busy or a constraint failure, throws, so Step
    // never returns on an error.
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        default:
            Fail(db_, "step");
    }
}

void Statement::Run() {
    while (Step()) {
    }
}

std::string Statement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // A NULL column gives an empty string. The byte count keeps text with embedded NUL bytes
    // whole.
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

Transaction::Transaction(Database& db) : db_(db) {
    // IMMEDIATE takes the write lock at BEGIN rather than at the first write.
    db_.Execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // Errors are ignored here so the destructor never throws.
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    db_.Execute("COMMIT");
    // open_ clears only after COMMIT succeeds. If COMMIT throws, the destructor still rolls back.
    open_ = false;
}

}  // namespace talvoro::platformd
