/*
 * Shared rules for the command handlers: account lookup and password checks against the accounts
 * table, checks on phone numbers, phone lists, email addresses and counts, money movements on an
 * account, order records and localized texts. FindAccount feeds Authenticate, and both read rows
 * through ReadAccount, so the SELECT's column order and ReadAccount's indexes must match. Charge
 * changes the context's copy of the account and then writes that copy back. Credit instead adjusts
 * the stored balance directly in SQL.
 */
#include <algorithm>
#include <cctype>

#include "commands.h"
#include "platform_store.h"

namespace talvoro::platformd {
namespace {

// An empty text counts as all digits, since all_of over no characters is true; every caller here
// checks length or emptiness first.
bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Indexes 0 to 7 follow the column order of the SELECT in FindAccount.
Account ReadAccount(const Statement& row) {
    Account account;
    account.account = row.Text(0);
    account.password = row.Text(1);
    account.userType = row.Text(2);
    account.mobile = row.Text(3);
    account.transPhone = row.Text(4);
    account.balance = row.Int(5);
    account.gift = row.Int(6);
    account.points = row.Int(7);
    return account;
}

}  // namespace

std::optional<Account> FindAccount(Database& db, std::string_view name) {
    // An empty name finds nothing rather than reaching the query.
    if (name.empty()) return std::nullopt;
    // A name may match one row by account and another by mobile; ordering by the account
    // comparison descending puts the account-number match first, and IFNULL turns an unbound
    // mobile into the empty string Account::Phone expects.
    auto query = db.Prepare(
        "SELECT account, password, user_type, IFNULL(mobile, ''), trans_phone, balance, gift, "
        "points FROM accounts WHERE account = ?1 OR mobile = ?1 ORDER BY account = ?1 DESC "
        "LIMIT 1");
    if (!query.Bind(1, name).Step()) return std::nullopt;
    return ReadAccount(query);
}

std::optional<Account> Authenticate(Database& db, const PlatformRequest& request) {
    auto account = FindAccount(db, request.Value("User-Name"));
    const std::string password = request.Value("User-Password");
    // An empty password is refused even when the stored one would compare equal.
    if (!account || password.empty() || account->password != password) return std::nullopt;
    return account;
}

bool IsPhoneNumber(std::string_view text) {
    return text.size() >= 3 && text.size() <= 20 && AllDigits(text);
}

std::optional<std::vector<std::string>> ParsePhoneList(std::string_view text) {
    std::vector<std::string> numbers;
    // Each pass takes the text up to the next comma, trims spaces at both ends and drops the item
    // when empty: "123, ,4567," gives ["123", "4567"]. Empty input gives an empty list rather than
    // nothing, which handlers answer with a different code.
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (!item.empty()) {
            // One bad item rejects the whole list.
            if (!IsPhoneNumber(item)) return std::nullopt;
            numbers.emplace_back(item);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return numbers;
}

bool IsEmailAddress(std::string_view text) {
    const auto at = text.find('@');
    // Exactly one "@", and not as the first character.
    if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != text.npos) {
        return false;
    }
    const auto dot = text.find('.', at + 2);
    const bool hasBlank = std::any_of(text.begin(), text.end(),
                                      [](char c) { return static_cast<unsigned char>(c) <= 32; });
    return dot != std::string_view::npos && dot + 1 < text.size() && !hasBlank;
}

long long ParseCount(std::string_view text) {
    // Nine digits always fit, so stoll cannot overflow; "0" gives 0, which callers range-check
    // themselves.
    if (text.empty() || text.size() > 9 || !AllDigits(text)) return -1;
    return std::stoll(std::string(text));
}

void Charge(CommandContext& context, long long fen) {
    // Example: fen 150 with gift 100 takes 100 from gift and 50 from balance, and adds 150 / 100 =
    // 1 point, rounding down.
    const long long fromGift = std::min(fen, context.account.gift);
    context.account.gift -= fromGift;
    context.account.balance -= fen - fromGift;
    context.account.points += fen / 100;
    // Writes the context's in-memory values, so it replaces what the row held rather than adding
    // to it.
    context.db.Run("UPDATE accounts SET gift = ?, balance = ?, points = ? WHERE account = ?",
                   context.account.gift, context.account.balance, context.account.points,
                   context.account.account);
}

void Credit(Database& db, const std::string& account, long long fen) {
    // The sum is done in SQL on the stored balance; an unknown account updates no row.
    db.Run("UPDATE accounts SET balance = balance + ? WHERE account = ?", fen, account);
}

long long RecordOrder(CommandContext& context, std::string_view kind, std::string_view detail,
                      long long amount, std::string_view state) {
    context.db.Run(
        "INSERT INTO orders(kind, account, detail, amount, state, created) "
        "VALUES(?, ?, ?, ?, ?, ?)",
        kind, context.account.account, detail, amount, state, NowText());
    // The new order's row id, read right after its insert.
    return context.db.LastInsertId();
}

std::string LocalText(Database& db, std::string_view kind, std::string_view key,
                      const std::string& language) {
    // Ordering by lang = 'zh-cn' sorts a row in the requested language before the Simplified
    // Chinese fallback.
    auto query = db.Prepare(
        "SELECT text FROM texts WHERE kind = ? AND key = ? AND lang IN (?, 'zh-cn') "
        "ORDER BY lang = 'zh-cn' LIMIT 1");
    return query.Bind(1, kind).Bind(2, key).Bind(3, language).Step() ? query.Text(0) : "";
}

std::string ProfileList(CommandContext& context, std::string_view sql, std::string_view kind) {
    const std::string language = context.request.Language();
    std::string list;
    auto query = context.db.Prepare(sql);
    // A row with id 7 and key k adds "7,", then the localized text of k, then ";".
    while (query.Step()) {
        list += query.Text(0) + "," + LocalText(context.db, kind, query.Text(1), language) + ";";
    }
    return list;
}

std::string RandomDigits(std::mt19937& random, int count) {
    // A count of zero or less gives an empty string.
    std::uniform_int_distribution<int> digit(0, 9);
    std::string digits;
    for (int i = 0; i < count; ++i)
        digits += static_cast<char>('0' + digit(random));
    return digits;
}

}  // namespace talvoro::platformd
