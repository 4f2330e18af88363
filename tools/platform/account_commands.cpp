// Sign-in, registration, balance, password, bound mobile and payments.
#include <algorithm>

#include "commands.h"
#include "platform_store.h"

namespace talvoro::platformd {
namespace {

// Counted in fen, like the other money amounts here, so 300 is 3.00 in the account's currency.
constexpr long long kWelcomeCredit = 300;        // fen: some fifteen free minutes
constexpr long long kRecommendationPoints = 50;  // for the new account and its recommender

// Passing an empty account name makes any account that already holds this mobile count as taken.
bool MobileTakenByOther(Database& db, const std::string& mobile, const std::string& account) {
    auto query = db.Prepare("SELECT 1 FROM accounts WHERE mobile = ? AND account <> ?");
    return query.Bind(1, mobile).Bind(2, account).Step();
}

void BindMobile(Database& db, const std::string& account, const std::string& mobile) {
    db.Run("UPDATE accounts SET mobile = ? WHERE account = ?", mobile, account);
}

// Builds a success answer that hands out the SIP server from the settings and the given user type.
PlatformAnswer SipAnswer(int code, const CommandContext& context, const std::string& userType) {
    PlatformAnswer answer{code, {}};
    answer.Add("ip_voice_server", context.settings.sipServer).Add("user-type", userType);
    return answer;
}

// An unused card with this number and password; its value, or -1.
long long UnusedCardValue(Database& db, const std::string& number, const std::string& password) {
    // The used_by IS NULL test rejects spent cards. Because -1 is the only "not found" value, a
    // card worth 0 is still accepted.
    auto query = db.Prepare(
        "SELECT value FROM cards WHERE card_no = ? AND card_pwd = ? AND used_by IS NULL");
    return query.Bind(1, number).Bind(2, password).Step() ? query.Int(0) : -1;
}

void UseCard(Database& db, const std::string& number, const std::string& account) {
    db.Run("UPDATE cards SET used_by = ?, used_at = ? WHERE card_no = ?", account, NowText(),
           number);
}

// Only names of exactly eight digits starting with 8 take part, so card-number accounts are
// skipped. With no such account the result is 80000001; if the largest is 80000042, the next is
// 80000043.
std::string NextAccountNumber(Database& db) {
    auto query = db.Prepare(
        "SELECT IFNULL(MAX(CAST(account AS INTEGER)), 80000000) + 1 FROM accounts "
        "WHERE account GLOB '8[0-9][0-9][0-9][0-9][0-9][0-9][0-9]'");
    query.Step();
    return std::to_string(query.Int(0));
}

// Email, agent and recommender come straight from the request. An empty User-Inter is stored as
// country "86".
void CreateAccount(Database& db, const Account& account, const PlatformRequest& request) {
    db.Run(
        "INSERT INTO accounts(account, password, balance, mobile, email, agent, recommender, "
        "country, points, created) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        account.account, account.password, account.balance, account.mobile,
        request.Value("User-Email"), request.Value("Agent-Name"),
        request.Value("Recommendation-Name"),
        request.Value("User-Inter").empty() ? "86" : request.Value("User-Inter"), account.points,
        NowText());
}

// Accepts one to four characters that ParseCount reads as a positive number, so "86" passes while
// "" and "12345" fail.
bool IsCountryCode(const std::string& text) {
    return !text.empty() && text.size() <= 4 && ParseCount(text) > 0;
}

bool OneOf(std::string_view value, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

}  // namespace

PlatformAnswer Login(CommandContext& context) {
    const Account& account = context.account;
    // An account without a bound mobile is refused with 223 before any details are handed out.
    if (account.mobile.empty()) return Result(223);
    PlatformAnswer answer{220, {}};
    answer.Add("User-Name", account.account)
        .Add("ip_voice_server", context.settings.sipServer)
        .Add("user-type", account.userType)
        .Add("Mobile", account.mobile)
        .Add("Trans_Phone", account.transPhone);
    return answer;
}

// Binds a mobile to the account named by the card number and password, or opens a new
// account from an unused prepaid card and binds the mobile to it.
PlatformAnswer RegisterMobile(CommandContext& context) {
    const auto& request = context.request;
    const std::string mobile = request.Value("Mobile");
    const std::string number = request.Value("Card-No");
    const std::string password = request.Value("Card-pwd");
    if (!IsPhoneNumber(mobile)) return Result(7);
    if (number.empty() || password.empty()) return Result(2);
    // The name must match exactly along with the password. With a wrong password the code falls
    // through to the card path, which then fails with 2 because the account exists.
    if (auto account = FindAccount(context.db, number);
        account && account->account == number && account->password == password) {
        if (MobileTakenByOther(context.db, mobile, number)) return Result(147);
        BindMobile(context.db, number, mobile);
        return SipAnswer(1, context, account->userType);
    }
    const long long value = UnusedCardValue(context.db, number, password);
    // A valid unused card whose number is already an account name is also refused, so a card
    // cannot open a second account under the same name.
    if (value < 0 || FindAccount(context.db, number)) return Result(2);
    if (MobileTakenByOther(context.db, mobile, number)) return Result(147);
    // The new account is named after the card number and takes the card's password and value. User
    // type "2" is returned for it.
    Account account;
    account.account = number;
    account.password = password;
    account.mobile = mobile;
    account.balance = value;
    CreateAccount(context.db, account, request);
    // The card is marked as used by the account that was just created under its own number.
    UseCard(context.db, number, number);
    return SipAnswer(1, context, "2");
}

PlatformAnswer CardRecharge(CommandContext& context) {
    const auto& request = context.request;
    const std::string accountName = request.Value("User-Name");
    const std::string number = request.Value("Card-No");
    const std::string password = request.Value("Card-pwd");
    if (accountName.empty()) return Result(159);
    // The account is checked before the card, so an unknown account gives 37 even when the card is
    // invalid.
    if (number.empty() || password.empty()) return Result(36);
    const auto account = FindAccount(context.db, accountName);
    if (!account) return Result(37);
    const long long value = UnusedCardValue(context.db, number, password);
    if (value < 0) return Result(35);
    // The card is marked used before the balance is credited with its value; success is answered
    // with 34.
    UseCard(context.db, number, account->account);
    Credit(context.db, account->account, value);
    return Result(34);
}

PlatformAnswer QueryBalance(CommandContext& context) {
    PlatformAnswer answer{38, {}};
    answer.Add("User-Balance", FormatMoney(context.account.balance))
        .Add("Gift-Balance", FormatMoney(context.account.gift));
    return answer;
}

PlatformAnswer ChangePassword(CommandContext& context) {
    const auto& request = context.request;
    const std::string password = request.Value("User-New-Password");
    // The length must be 6 to 12 characters inclusive, so a 5- or 13-character password gives 44
    // before the confirmation is compared.
    if (password.size() < 6 || password.size() > 12) return Result(44);
    if (password != request.Value("User-New-Password-Confirm")) return Result(45);
    context.db.Run("UPDATE accounts SET password = ? WHERE account = ?", password,
                   context.account.account);
    return Result(41);
}

PlatformAnswer ModifyBinding(CommandContext& context) {
    const std::string mobile = context.request.Value("New-Mobile");
    // An empty mobile (48) is told apart from a malformed one (49).
    if (mobile.empty()) return Result(48);
    if (!IsPhoneNumber(mobile)) return Result(49);
    if (MobileTakenByOther(context.db, mobile, context.account.account)) return Result(147);
    BindMobile(context.db, context.account.account, mobile);
    return Result(46);
}

// Opens an account for a mobile number with a generated password and a welcome credit; the
// account and password would go to the mobile by SMS, which is recorded as an order.
PlatformAnswer AutoRegister(CommandContext& context) {
    const auto& request = context.request;
    const std::string mobile = request.Value("Mobile");
    const std::string recommender = request.Value("Recommendation-Name");
    const std::string email = request.Value("User-Email");
    if (mobile.empty()) return Result(9);
    if (!IsPhoneNumber(mobile)) return Result(16);
    // User-Per must be exactly "1" or "2". It is validated here but not stored by CreateAccount.
    if (request.Value("User-Per") != "1" && request.Value("User-Per") != "2") return Result(12);
    if (!IsCountryCode(request.Value("User-Inter"))) return Result(15);
    if (request.Value("Agent-Name").empty()) return Result(13);
    if (!email.empty() && !IsEmailAddress(email)) return Result(17);
    // A named recommender must exist (else 14). With no recommender, no lookup is made and no
    // points are given.
    const auto recommendedBy =
        recommender.empty() ? std::nullopt : FindAccount(context.db, recommender);
    if (!recommender.empty() && !recommendedBy) return Result(14);
    if (MobileTakenByOther(context.db, mobile, "")) return Result(148);

    // The new account is written into context.account, so the recorded SMS order below is made
    // with this account in the context.
    Account& account = context.account;
    account.account = NextAccountNumber(context.db);
    account.password = RandomDigits(context.random, 6);
    account.mobile = mobile;
    account.balance = kWelcomeCredit;
    // Both sides get kRecommendationPoints: the new account at creation and the recommender by the
    // update below.
    account.points = recommendedBy ? kRecommendationPoints : 0;
    CreateAccount(context.db, account, request);
    if (recommendedBy) {
        context.db.Run("UPDATE accounts SET points = points + ? WHERE account = ?",
                       kRecommendationPoints, recommendedBy->account);
    }
    RecordOrder(context, "sms-password", mobile);
    PlatformAnswer answer{8, {}};
    answer.Add("User-Name", account.account)
        .Add("User-Password", account.password)
        .Add("User-Balance", FormatMoney(account.balance));
    return answer;
}

// Sends account and password to the bound mobile (recorded as an order).
PlatformAnswer FindPassword(CommandContext& context) {
    const auto& request = context.request;
    const std::string name = request.Value("User-Name");
    if (name.empty()) return Result(102);
    // Only way "1" (by SMS to the bound mobile) is supported; any other value gives 196.
    if (request.Value("Find_Pwd_way") != "1") return Result(196);
    auto account = FindAccount(context.db, name);
    if (!account || account->mobile.empty()) return Result(103);
    // The found account is moved into the context before RecordOrder is called, so the order is
    // recorded against it and not the caller's own account.
    context.account = std::move(*account);
    RecordOrder(context, "sms-password", context.account.mobile);
    return Result(101);
}

// Prepaid cards of other operators and bank-card payments are credited at once; online
// payments stay pending until paid on the payment page handed out with the order.
PlatformAnswer RechargeOrder(CommandContext& context) {
    const auto& request = context.request;
    const std::string accountName = request.Value("User-Name");
    const std::string channel = request.Value("Pay-Channel");
    if (accountName.empty()) return Result(162);
    auto account = FindAccount(context.db, accountName);
    if (!account) return Result(91);
    // IVR counts as neither card nor online: it needs a card number but no card password, and is
    // credited at once.
    const bool card = OneOf(channel, {"SZX", "UNICOM", "CT"});
    const bool online = OneOf(channel, {"BANK", "ALIPAY", "PAYPAL"});
    if (!card && !online && channel != "IVR") return Result(92);
    const long long amount = ParseMoney(request.Value("Pay-Money"));
    if (amount <= 0) return Result(90);
    const std::string number = request.Value("Card-No");
    // Online channels may omit the card number; every other channel needs one (89). Card channels
    // also need the password.
    if (number.empty() && !online) return Result(89);
    if (card && request.Value("Card-pwd").empty()) return Result(89);

    context.account = std::move(*account);
    // Online orders are stored as pending and are not credited. All other orders are stored as
    // paid and credited immediately with the full amount.
    const long long id = RecordOrder(context, online ? "online" : "recharge", channel, amount,
                                     online ? "pending" : "paid");
    if (!online) Credit(context.db, context.account.account, amount);
    PlatformAnswer answer{88, {}};
    // Only online orders carry the payment page from the settings; every order returns its id.
    if (online) answer.Add("Replay-Message", context.settings.paymentPage);
    answer.Add("orderid", std::to_string(id));
    return answer;
}

}  // namespace talvoro::platformd
