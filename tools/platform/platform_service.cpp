/*
 * Sends a decoded platform request to its command handler by looking its number up in a fixed
 * table. The table also says whether the account must be authenticated first and which result
 * codes refuse an empty or wrong account. Commands, the payment-order lookup and payment all run
 * under one mutex, so database work happens one call at a time across server threads. Commands and
 * payment each run in a transaction that is committed only on the success path.
 */
#include "platform_service.h"

#include <algorithm>

#include "commands.h"

namespace talvoro::platformd {
namespace {

// One row per supported command, giving its number, its handler and the result codes that Handle
// answers without calling the handler.
struct CommandRule {
    std::uint8_t command;
    CommandHandler handler;
    // Result code for a wrong "User-Name"/"User-Password"; 0 for the commands that carry
    // no account password and check what they carry themselves.
    int refusedAccount;
    // Result code when either is empty, where the platform tells that apart.
    int emptyAccount = 0;
};

// For example, command 5 answers 39 when User-Name or User-Password is empty after trimming and 40
// when Authenticate rejects them; otherwise it runs QueryBalance with the account filled in.
// Command 1 has refusedAccount 0, so it runs with no account check and an empty context.account.
constexpr CommandRule kCommands[] = {
    {1, RegisterMobile, 0},      {2, CardRecharge, 0},       {3, Callback, 23},
    {4, Conference, 29},         {5, QueryBalance, 40, 39},  {6, ChangePassword, 43, 42},
    {7, ModifyBinding, 47, 157}, {22, AutoRegister, 0},      {24, SendSms, 94},
    {25, FindPassword, 0},       {26, RechargeOrder, 0},     {29, QueryPoints, 110},
    {30, RedeemPoints, 112},     {31, ApplyBusiness, 116},   {32, RecommendFriend, 120},
    {33, UserBusinessList, 124}, {38, QueryPromotions, 135}, {39, AdList, 0},
    {40, AdContent, 0},          {43, AddFamilyPhone, 166},  {44, QueryFamilyPhones, 169},
    {45, CreateGroup, 171},      {46, AddGroupPhone, 200},   {47, JoinGroup, 175},
    {48, QueryGroup, 178},       {49, Feedback, 182},        {54, BusinessNote, 213},
    {56, BusinessWebsites, 221}, {57, Login, 221},
};

// Linear search of the table. A number that is not listed gives null, which Handle answers with
// kInvalidPacket.
const CommandRule* FindCommand(std::uint8_t command) {
    const auto* rule = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const CommandRule& s) { return s.command == command; });
    return rule == std::end(kCommands) ? nullptr : rule;
}

// Strips leading and trailing bytes 0 to 32, which are space and the ASCII control characters. The
// unsigned cast leaves UTF-8 bytes above 127 in place.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

}  // namespace

// Only the first attribute with a name counts; later duplicates are never returned.
std::string PlatformRequest::RawValue(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return value;
    }
    return {};
}

std::string PlatformRequest::Value(std::string_view name) const {
    return std::string(Trim(RawValue(name)));
}

bool PlatformRequest::Has(std::string_view name) const {
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const auto& attribute) { return attribute.first == name; });
}

// The match is exact and case-sensitive, so "en-US" or "zh-TW" fall back to "zh-cn".
std::string PlatformRequest::Language() const {
    const std::string language = Value("Accept-Language");
    return language == "zh-tw" || language == "en-us" ? language : "zh-cn";
}

// The random engine is seeded once and shared by all commands through CommandContext. Like the
// database, it is guarded by mutex_.
PlatformService::PlatformService(Database& db, PlatformSettings settings)
    : db_(db), settings_(std::move(settings)), random_(std::random_device{}()) {}

// Unknown commands are refused before the lock is taken. Refusals and exceptions return without
// Commit. Because Value trims, a name or password made only of spaces counts as empty. For
// commands without emptyAccount, an empty account falls through to Authenticate and gets its
// refusal code.
PlatformAnswer PlatformService::Handle(const PlatformRequest& request) {
    const CommandRule* rule = FindCommand(request.command);
    if (!rule) return PlatformAnswer{kInvalidPacket, {}};
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    CommandContext context{db_, request, settings_, random_, {}};
    const bool emptyAccount =
        request.Value("User-Name").empty() || request.Value("User-Password").empty();
    if (rule->emptyAccount != 0 && emptyAccount) return Result(rule->emptyAccount);
    if (rule->refusedAccount != 0) {
        auto account = Authenticate(db_, request);
        if (!account) return Result(rule->refusedAccount);
        context.account = std::move(*account);
    }
    PlatformAnswer answer = rule->handler(context);
    transaction.Commit();
    return answer;
}

// Only orders of kind 'online' are payment orders, and the detail column is shown as the channel.
// Returns false and leaves order untouched when no row matches.
bool PlatformService::FindPaymentOrder(long long id, Order& order) {
    std::lock_guard lock(mutex_);
    auto query = db_.Prepare(
        "SELECT account, detail, amount, state FROM orders WHERE id = ? AND kind = 'online'");
    if (!query.Bind(1, id).Step()) return false;
    order = Order{id, query.Text(0), query.Text(1), query.Int(2), query.Text(3)};
    return true;
}

// The state = 'pending' condition makes an order paid only once: a second call finds no row,
// returns false and credits nothing. Marking the order paid and crediting the account share one
// transaction.
bool PlatformService::PayOrder(long long id) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    auto query = db_.Prepare(
        "SELECT account, amount FROM orders WHERE id = ? AND kind = 'online' AND state = "
        "'pending'");
    if (!query.Bind(1, id).Step()) return false;
    const std::string account = query.Text(0);
    const long long amount = query.Int(1);
    db_.Run("UPDATE orders SET state = 'paid' WHERE id = ?", id);
    Credit(db_, account, amount);
    transaction.Commit();
    return true;
}

}  // namespace talvoro::platformd
