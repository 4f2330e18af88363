#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A thin RAII layer over the SQLite C API: one connection, prepared statements with
// positional parameters, and errors raised as DbError so a failed step never goes unnoticed.
namespace talvoro::platformd {

class DbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Statement;

class Database {
  public:
    // Opens or creates the file; throws DbError when it cannot be opened as a database.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Execute(std::string_view sql);  // one or more statements without parameters
    Statement Prepare(std::string_view sql);
    // Runs one statement that returns no rows with `values` bound to its parameters in order.
    template <typename... Values>
    void Run(std::string_view sql, const Values&... values);
    std::int64_t LastInsertId() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Parameters are numbered from 1, in the order of the "?" in the statement.
    Statement& Bind(int index, std::string_view text);
    template <std::integral Number>
    Statement& Bind(int index, Number number) {
        return BindInteger(index, static_cast<std::int64_t>(number));
    }
    Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
    Statement& Bind(int index, const std::string& text) {
        return Bind(index, std::string_view(text));
    }

    // Steps once: true while a row is available.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    std::string Text(int column) const;
    std::int64_t Int(int column) const;

  private:
    Statement& BindInteger(int index, std::int64_t number);

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

template <typename... Values>
void Database::Run(std::string_view sql, const Values&... values) {
    Statement statement = Prepare(sql);
    int index = 0;
    (statement.Bind(++index, values), ...);
    statement.Run();
}

// Holds an immediate transaction; rolls it back unless Commit is called.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

  private:
    Database& db_;
    bool open_ = true;
};

}  // namespace talvoro::platformd
