#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform_service.h"
#include "sqlite_db.h"

// What the command handlers share: the context of one request, the account record, and the
// rules every command applies the same way (phone numbers, money, orders, texts).
namespace talvoro::platformd {

struct Account {
    std::string account;
    std::string password;
    std::string userType;
    std::string mobile;  // empty when no mobile is bound
    std::string transPhone;
    long long balance = 0;  // fen
    long long gift = 0;     // fen
    long long points = 0;

    long long Available() const { return balance + gift; }
    // What the account shows as its number to others: the bound mobile, else the account.
    const std::string& Phone() const { return mobile.empty() ? account : mobile; }
};

struct CommandContext {
    Database& db;
    const PlatformRequest& request;
    const PlatformSettings& settings;
    std::mt19937& random;
    Account account;  // the signed-in account, for commands that carry one
};

using CommandHandler = PlatformAnswer (*)(CommandContext&);

// An answer that carries nothing but its result code.
inline PlatformAnswer Result(int code) {
    return PlatformAnswer{code, {}};
}

// Account by account number or bound mobile; the account number wins.
std::optional<Account> FindAccount(Database& db, std::string_view name);
// The account named by "User-Name" when "User-Password" matches it exactly.
std::optional<Account> Authenticate(Database& db, const PlatformRequest& request);

// 3 to 20 digits.
bool IsPhoneNumber(std::string_view text);
// A comma-separated list of phone numbers; empty items are skipped. Nothing when an item is
// not a phone number.
std::optional<std::vector<std::string>> ParsePhoneList(std::string_view text);
// Something with one "@" and a "." in the domain, without blanks.
bool IsEmailAddress(std::string_view text);
// A decimal integer without sign, at most 9 digits; -1 for anything else.
long long ParseCount(std::string_view text);

// Takes `fen` from the gift balance first, then the balance, and credits one point per yuan
// spent. The caller has checked Available().
void Charge(CommandContext& context, long long fen);
void Credit(Database& db, const std::string& account, long long fen);
long long RecordOrder(CommandContext& context, std::string_view kind, std::string_view detail,
                      long long amount = 0, std::string_view state = "done");

// The text of `kind`/`key` in `language`, else in Simplified Chinese, else empty.
std::string LocalText(Database& db, std::string_view kind, std::string_view key,
                      const std::string& language);
// "id,text;" for every row of `sql` (which selects the id, then the text key), in order.
std::string ProfileList(CommandContext& context, std::string_view sql, std::string_view kind);

std::string RandomDigits(std::mt19937& random, int count);

// Handlers, by area.
PlatformAnswer Login(CommandContext& context);
PlatformAnswer RegisterMobile(CommandContext& context);
PlatformAnswer CardRecharge(CommandContext& context);
PlatformAnswer QueryBalance(CommandContext& context);
PlatformAnswer ChangePassword(CommandContext& context);
PlatformAnswer ModifyBinding(CommandContext& context);
PlatformAnswer AutoRegister(CommandContext& context);
PlatformAnswer FindPassword(CommandContext& context);
PlatformAnswer RechargeOrder(CommandContext& context);

PlatformAnswer Callback(CommandContext& context);
PlatformAnswer Conference(CommandContext& context);
PlatformAnswer SendSms(CommandContext& context);
PlatformAnswer Feedback(CommandContext& context);
PlatformAnswer RecommendFriend(CommandContext& context);

PlatformAnswer QueryPoints(CommandContext& context);
PlatformAnswer RedeemPoints(CommandContext& context);
PlatformAnswer ApplyBusiness(CommandContext& context);
PlatformAnswer UserBusinessList(CommandContext& context);
PlatformAnswer BusinessNote(CommandContext& context);
PlatformAnswer BusinessWebsites(CommandContext& context);
PlatformAnswer AddFamilyPhone(CommandContext& context);
PlatformAnswer QueryFamilyPhones(CommandContext& context);
PlatformAnswer CreateGroup(CommandContext& context);
PlatformAnswer AddGroupPhone(CommandContext& context);
PlatformAnswer JoinGroup(CommandContext& context);
PlatformAnswer QueryGroup(CommandContext& context);

PlatformAnswer QueryPromotions(CommandContext& context);
PlatformAnswer AdList(CommandContext& context);
PlatformAnswer AdContent(CommandContext& context);

}  // namespace talvoro::platformd
