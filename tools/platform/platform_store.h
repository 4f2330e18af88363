#pragma once

#include <string>

#include "sqlite_db.h"

// The platform's state in one SQLite file: schema, first-run demo data, and the few
// formats (money, time) that every command shares.
namespace talvoro::platformd {

// Creates the tables and the demo data in a new file; leaves a file of this schema as it is.
// Throws DbError for a file that is not a database or carries another schema version.
void PrepareDatabase(Database& db, const std::string& hotline);

// Money is kept in fen (1/100 yuan) and shown as yuan with two decimals: 1234 → "12.34".
std::string FormatMoney(long long fen);

// Parses "12", "12.5" or "12.34" (yuan) into fen; -1 for anything else, negatives included.
long long ParseMoney(const std::string& text);

// The current local time as "YYYY-MM-DD HH:MM:SS".
std::string NowText();

}  // namespace talvoro::platformd
