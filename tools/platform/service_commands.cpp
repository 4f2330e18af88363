// Points, value-added services, family numbers and group numbers of an account.
#include "commands.h"
#include "platform_store.h"

namespace talvoro::platformd {
namespace {

// Codes 1 and 7 exclude each other in Apply. kVoicePackage is also the highest code ServiceCode
// accepts. The two maximums are checked with >= before an insert, so a list stops at exactly that
// many rows.
constexpr int kCallerDisplay = 1;
constexpr int kGroupNumbers = 3;
constexpr int kForwarding = 4;
constexpr int kVoicePackage = 7;
constexpr long long kMaxFamilyPhones = 3;
constexpr long long kMaxGroupMembers = 50;

// A service code as the platform reads it: a decimal number from 1 to 7; 0 otherwise.
int ServiceCode(const std::string& text) {
    // Any value outside 1..7 becomes 0, and callers answer 0 with 197. For example, 8 yields 0 and
    // 4 yields kForwarding.
    const long long code = ParseCount(text);
    return code >= 1 && code <= kVoicePackage ? static_cast<int>(code) : 0;
}

// Step returns true on the first matching row, so one row is enough to count as held.
bool HoldsService(Database& db, const std::string& account, int code) {
    auto query = db.Prepare("SELECT 1 FROM services WHERE account = ? AND code = ?");
    return query.Bind(1, account).Bind(2, code).Step();
}

// OR IGNORE skips a row that would break a constraint of services instead of raising DbError.
// `since` records the time of the insert, and `month` may be empty, as AddMember passes it.
void AddService(Database& db, const std::string& account, int code, const std::string& month) {
    db.Run("INSERT OR IGNORE INTO services(account, code, month_type, since) VALUES(?, ?, ?, ?)",
           account, code, month, NowText());
}

// The fee of applying for `code`; -1 when the request does not name what the service needs.
long long ServiceFee(CommandContext& context, int code) {
    // Only the voice package is priced per Month-Type; a missing or unknown month type gives -1.
    // Other codes are priced by code, and a code without a service_fees row gives -1, which Apply
    // answers with 218.
    if (code == kVoicePackage) {
        auto query = context.db.Prepare("SELECT fee FROM month_types WHERE id = ?");
        return query.Bind(1, context.request.Value("Month-Type")).Step() ? query.Int(0) : -1;
    }
    auto query = context.db.Prepare("SELECT fee FROM service_fees WHERE code = ?");
    return query.Bind(1, code).Step() ? query.Int(0) : -1;
}

// Every check comes before any write, so a refused request changes nothing. The checks run in
// order: already held or excluded 210, bad forwarding number 219, unknown fee 218, too little
// available 222. For example, Available() 30 against a fee of 50 answers 222 and nothing is
// charged.
PlatformAnswer Apply(CommandContext& context, int code) {
    const auto& account = context.account.account;
    const std::string forwarding = context.request.Value("Trans_Phone");
    if (HoldsService(context.db, account, code)) return Result(210);
    // The literals 7 and 1 are kVoicePackage and kCallerDisplay: a holder of one cannot apply for
    // the other.
    const bool exclusive = (code == kCallerDisplay && HoldsService(context.db, account, 7)) ||
                           (code == kVoicePackage && HoldsService(context.db, account, 1));
    if (exclusive) return Result(210);
    if (code == kForwarding && !IsPhoneNumber(forwarding)) return Result(219);
    const long long fee = ServiceFee(context, code);
    if (fee < 0) return Result(218);
    if (context.account.Available() < fee) return Result(222);
    // A fee of 0 is valid and skips Charge.
    if (fee > 0) Charge(context, fee);
    if (code == kForwarding) {
        context.db.Run("UPDATE accounts SET trans_phone = ? WHERE account = ?", forwarding,
                       account);
    }
    // Month-Type is stored for every code, not only the voice package.
    AddService(context.db, account, code, context.request.Value("Month-Type"));
    return Result(115);
}

PlatformAnswer Unsubscribe(CommandContext& context, int code) {
    const auto& account = context.account.account;
    // Giving up a code that is not held answers 197 and deletes nothing.
    if (!HoldsService(context.db, account, code)) return Result(197);
    context.db.Run("DELETE FROM services WHERE account = ? AND code = ?", account, code);
    if (code == kForwarding) {
        context.db.Run("UPDATE accounts SET trans_phone = '' WHERE account = ?", account);
    }
    return Result(117);
}

// Each value is followed by a comma, so two rows give "a,b," and no rows give an empty string.
std::string NumberList(Database& db, std::string_view sql, const std::string& key) {
    std::string list;
    auto query = db.Prepare(sql);
    query.Bind(1, key);
    while (query.Step())
        list += query.Text(0) + ",";
    return list;
}

// The group the account belongs to: its number and password; empty when it has none.
std::pair<std::string, std::string> GroupOf(Database& db, const std::string& account) {
    // Only the first row is read. JoinGroup, CreateGroup and AddGroupPhone check this lookup
    // before adding a member, which keeps an account in one group.
    auto query = db.Prepare(
        "SELECT g.group_no, g.group_pwd FROM group_members m JOIN call_groups g "
        "ON g.group_no = m.group_no WHERE m.account = ?");
    if (!query.Bind(1, account).Step()) return {};
    return {query.Text(0), query.Text(1)};
}

// Membership also gives the member service 3 without a fee. OR IGNORE in AddService keeps an
// existing row from failing the add.
void AddMember(Database& db, const std::string& group, const Account& member) {
    db.Run("INSERT INTO group_members(group_no, account, phone, added) VALUES(?, ?, ?, ?)", group,
           member.account, member.Phone(), NowText());
    AddService(db, member.account, kGroupNumbers, "");
}

// COUNT(*) returns a row even when nothing matches, so Step's result is not checked.
long long CountRows(Database& db, std::string_view sql, const std::string& key) {
    auto query = db.Prepare(sql);
    query.Bind(1, key).Step();
    return query.Int(0);
}

// The next number is one above the highest existing one, or 600001 on an empty table. For example,
// groups 600001 and 600007 give 600008.
std::string NextGroupNumber(Database& db) {
    auto query =
        db.Prepare("SELECT IFNULL(MAX(CAST(group_no AS INTEGER)), 600000) + 1 FROM call_groups");
    query.Step();
    return std::to_string(query.Int(0));
}

}  // namespace

// The offer list is ordered by points cost.
PlatformAnswer QueryPoints(CommandContext& context) {
    PlatformAnswer answer{109, {}};
    answer.Add("User-Integral", std::to_string(context.account.points))
        .Add("Integral-Rule",
             LocalText(context.db, "integral-rule", "", context.request.Language()))
        .Add("Exchange-Charges-Rule",
             ProfileList(context, "SELECT id, id FROM offers ORDER BY points", "offer"));
    return answer;
}

// The offer id comes from the User-Integral field. An unknown offer answers 113 and too few points
// answer 114.
PlatformAnswer RedeemPoints(CommandContext& context) {
    auto offer = context.db.Prepare("SELECT points, gift FROM offers WHERE id = ?");
    if (!offer.Bind(1, context.request.Value("User-Integral")).Step()) return Result(113);
    const long long cost = offer.Int(0);
    auto& account = context.account;
    if (account.points < cost) return Result(114);
    // The in-memory balance is lowered first so the same value is stored and answered. For
    // example, 500 points and a cost of 300 leave 200, and the account's gift grows by the offer's
    // gift column.
    account.points -= cost;
    context.db.Run("UPDATE accounts SET points = ?, gift = gift + ? WHERE account = ?",
                   account.points, offer.Int(1), account.account);
    PlatformAnswer answer{111, {}};
    answer.Add("User-Integral", std::to_string(account.points));
    return answer;
}

// "User-Business-Act" "1" applies for a service (charging its first month), "0" gives it up.
PlatformAnswer ApplyBusiness(CommandContext& context) {
    // The code is checked before the act, so an unknown code answers 197 whatever the act. Any act
    // other than "1" or "0" also answers 197.
    const int code = ServiceCode(context.request.Value("User-Business"));
    const std::string act = context.request.Value("User-Business-Act");
    if (code == 0) return Result(197);
    if (act == "1") return Apply(context, code);
    if (act == "0") return Unsubscribe(context, code);
    return Result(197);
}

PlatformAnswer UserBusinessList(CommandContext& context) {
    PlatformAnswer answer{123, {}};
    // Codes come in ascending order, e.g. "1,4,".
    answer.Add("User-Business-List",
               NumberList(context.db, "SELECT code FROM services WHERE account = ? ORDER BY code",
                          context.account.account));
    return answer;
}

PlatformAnswer BusinessNote(CommandContext& context) {
    const int code = ServiceCode(context.request.Value("User-Business"));
    if (code == 0) return Result(197);
    PlatformAnswer answer{212, {}};
    answer.Add("Business-Note",
               LocalText(context.db, "note", std::to_string(code), context.request.Language()));
    // Month types are listed only for the voice package, ordered by fee, since only its fee
    // depends on one.
    if (code == kVoicePackage) {
        answer.Add("Month-Type-List",
                   ProfileList(context, "SELECT id, id FROM month_types ORDER BY fee", "month"));
    }
    return answer;
}

// Caption and address of each partner site: "caption,address;".
PlatformAnswer BusinessWebsites(CommandContext& context) {
    const std::string language = context.request.Language();
    std::string list;
    auto sites = context.db.Prepare("SELECT position, url FROM sites ORDER BY position");
    while (sites.Step()) {
        // The caption is the local text keyed by the site's position. Every entry, the last
        // included, ends with ';'.
        list += LocalText(context.db, "site", sites.Text(0), language) + "," + sites.Text(1) + ";";
    }
    PlatformAnswer answer{217, {}};
    answer.Add("Business-Websites", list);
    return answer;
}

PlatformAnswer AddFamilyPhone(CommandContext& context) {
    const std::string phone = context.request.Value("Family_Phone");
    const auto& account = context.account.account;
    // A malformed phone and a phone already listed both answer 167. A fourth phone answers 211.
    if (!IsPhoneNumber(phone)) return Result(167);
    auto duplicate =
        context.db.Prepare("SELECT 1 FROM family_phones WHERE account = ? AND phone = ?");
    if (duplicate.Bind(1, account).Bind(2, phone).Step()) return Result(167);
    if (CountRows(context.db, "SELECT COUNT(*) FROM family_phones WHERE account = ?", account) >=
        kMaxFamilyPhones) {
        return Result(211);
    }
    context.db.Run("INSERT INTO family_phones(account, phone, added) VALUES(?, ?, ?)", account,
                   phone, NowText());
    return Result(165);
}

PlatformAnswer QueryFamilyPhones(CommandContext& context) {
    PlatformAnswer answer{168, {}};
    answer.Add(
        "Family_Phones",
        NumberList(context.db, "SELECT phone FROM family_phones WHERE account = ? ORDER BY rowid",
                   context.account.account));
    return answer;
}

// Opens a group with a generated number and password; its creator is its first member.
PlatformAnswer CreateGroup(CommandContext& context) {
    // An account already in a group answers 172. Otherwise the number and six-digit password are
    // stored first, then the creator is added with service 3.
    if (!GroupOf(context.db, context.account.account).first.empty()) return Result(172);
    const std::string group = NextGroupNumber(context.db);
    const std::string password = RandomDigits(context.random, 6);
    context.db.Run("INSERT INTO call_groups(group_no, group_pwd, owner) VALUES(?, ?, ?)", group,
                   password, context.account.account);
    AddMember(context.db, group, context.account);
    PlatformAnswer answer{170, {}};
    answer.Add("Group_Number", group).Add("Group_Pwd", password);
    return answer;
}

// A member of a group adds another Talvoro user by account or bound mobile.
PlatformAnswer AddGroupPhone(CommandContext& context) {
    // The group is the caller's own. Errors: caller in no group 176, malformed phone 201, no
    // account found 215, member in any group 209, group at 50 members 211.
    const std::string group = GroupOf(context.db, context.account.account).first;
    const std::string phone = context.request.Value("Group_Phone");
    if (group.empty()) return Result(176);
    if (!IsPhoneNumber(phone)) return Result(201);
    const auto member = FindAccount(context.db, phone);
    if (!member) return Result(215);
    if (!GroupOf(context.db, member->account).first.empty()) return Result(209);
    if (CountRows(context.db, "SELECT COUNT(*) FROM group_members WHERE group_no = ?", group) >=
        kMaxGroupMembers) {
        return Result(211);
    }
    AddMember(context.db, group, *member);
    return Result(199);
}

PlatformAnswer JoinGroup(CommandContext& context) {
    const std::string group = context.request.Value("Group_Number");
    auto query = context.db.Prepare("SELECT group_pwd FROM call_groups WHERE group_no = ?");
    // An empty or unknown number answers 176. The password is checked before the caller's own
    // membership, so a wrong password answers 214 even for someone already in a group.
    if (group.empty() || !query.Bind(1, group).Step()) return Result(176);
    if (query.Text(0) != context.request.Value("Group_Pwd")) return Result(214);
    if (!GroupOf(context.db, context.account.account).first.empty()) return Result(208);
    AddMember(context.db, group, context.account);
    return Result(174);
}

// An account without a group gets a successful answer with empty values.
PlatformAnswer QueryGroup(CommandContext& context) {
    // With no group, both values are empty and the member list is queried with the empty number.
    const auto [group, password] = GroupOf(context.db, context.account.account);
    PlatformAnswer answer{177, {}};
    answer.Add("Group_Number", group)
        .Add("Group_Pwd", password)
        .Add(
            "Group_Phones",
            NumberList(context.db,
                       "SELECT phone FROM group_members WHERE group_no = ? ORDER BY rowid", group));
    return answer;
}

}  // namespace talvoro::platformd
