// Orders the platform carries out for an account: callback and conference calls, SMS,
// messages to customer service and recommendations. Each is recorded; paid ones need the
// money first.
#include "commands.h"

namespace talvoro::platformd {
namespace {

// Callback needs two minutes' worth, 40 fen, for its two legs; Conference needs one per member, so
// three members need 60 fen.
constexpr long long kMinuteFee = 20;  // fen: a call must afford its first minute per leg
constexpr long long kSmsFee = 12;     // fen per recipient
constexpr size_t kMaxRecipients = 10;
constexpr size_t kMaxSmsCharacters = 500;
constexpr size_t kMaxFeedbackCharacters = 2000;
// Too little money, in each order's own words.
constexpr int kCallbackBalanceShort = 26;
constexpr int kConferenceBalanceShort = 32;
constexpr int kSmsBalanceShort = 95;

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts
// once and the limits are in characters, not bytes.
size_t CountCharacters(std::string_view utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

// Joins with commas and no spaces: ["123", "456"] gives "123,456".
std::string JoinNumbers(const std::vector<std::string>& numbers) {
    std::string joined;
    for (const auto& number : numbers)
        joined += (joined.empty() ? "" : ",") + number;
    return joined;
}

}  // namespace

PlatformAnswer Callback(CommandContext& context) {
    const std::string callee = context.request.Value("Callee");
    if (callee.empty()) return Result(24);
    if (!IsPhoneNumber(callee)) return Result(25);
    // Only checks the money: the callback is recorded as ordered and nothing is charged here.
    if (context.account.Available() < 2 * kMinuteFee) return Result(kCallbackBalanceShort);
    RecordOrder(context, "callback", callee, 0, "ordered");
    return Result(22);
}

PlatformAnswer Conference(CommandContext& context) {
    const auto members = ParsePhoneList(context.request.Value("Callees"));
    // An empty list, from no items or only blank ones, answers 30 before a malformed list's 31.
    if (members && members->empty()) return Result(30);
    if (!members) return Result(31);
    if (members->size() > kMaxRecipients) return Result(211);
    if (context.account.Available() < kMinuteFee * static_cast<long long>(members->size())) {
        return Result(kConferenceBalanceShort);
    }
    RecordOrder(context, "conference", JoinNumbers(*members), 0, "ordered");
    return Result(28);
}

PlatformAnswer SendSms(CommandContext& context) {
    const auto recipients = ParsePhoneList(context.request.Value("Callees"));
    const std::string text = context.request.RawValue("Msg");
    if (recipients && recipients->empty()) return Result(96);
    if (!recipients) return Result(97);
    if (recipients->size() > kMaxRecipients) return Result(211);
    // Emptiness is judged on Value, while the length limit and the stored text use RawValue.
    if (context.request.Value("Msg").empty()) return Result(98);
    if (CountCharacters(text) > kMaxSmsCharacters) return Result(100);
    // 12 fen per recipient: three recipients cost 36 fen, charged before the order is recorded
    // with that amount.
    const long long fee = kSmsFee * static_cast<long long>(recipients->size());
    if (context.account.Available() < fee) return Result(kSmsBalanceShort);
    Charge(context, fee);
    RecordOrder(context, "sms", JoinNumbers(*recipients) + ":" + text, fee);
    return Result(93);
}

PlatformAnswer Feedback(CommandContext& context) {
    const std::string text = context.request.RawValue("User-message");
    if (context.request.Value("User-message").empty()) return Result(183);
    if (CountCharacters(text) > kMaxFeedbackCharacters) return Result(198);
    // Feedback is free and recorded with the default amount 0 and state "done".
    RecordOrder(context, "feedback", text);
    return Result(181);
}

PlatformAnswer RecommendFriend(CommandContext& context) {
    const auto& request = context.request;
    const std::string type = request.Value("Recommendation-Type");
    std::string friendAddress;
    if (type == "1") {
        friendAddress = request.Value("Recommendation-Mobile");
        if (!IsPhoneNumber(friendAddress)) return Result(121);
        // A mobile already used as an account number or bound mobile is refused, since FindAccount
        // matches both.
        if (FindAccount(context.db, friendAddress)) return Result(122);
    } else if (type == "2") {
        friendAddress = request.Value("Recommendation-Email");
        if (!IsEmailAddress(friendAddress)) return Result(179);
    } else {
        // Any type other than "1" or "2", a missing one included, answers 180.
        return Result(180);
    }
    RecordOrder(context, "recommendation", friendAddress);
    return Result(119);
}

}  // namespace talvoro::platformd
