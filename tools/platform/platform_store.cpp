#include "platform_store.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace talvoro::platformd {
namespace {

constexpr int kSchemaVersion = 1;

// Money columns hold fen. The UNIQUE constraints allow at most one account per mobile, one group
// per owner (call_groups.owner) and one group per account (group_members.account). The texts table
// holds every displayed string, keyed by kind, key and language.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE accounts(
  account TEXT PRIMARY KEY,
  password TEXT NOT NULL,
  balance INTEGER NOT NULL DEFAULT 0,
  gift INTEGER NOT NULL DEFAULT 0,
  user_type TEXT NOT NULL DEFAULT '2',
  mobile TEXT UNIQUE,
  trans_phone TEXT NOT NULL DEFAULT '',
  points INTEGER NOT NULL DEFAULT 0,
  email TEXT NOT NULL DEFAULT '',
  agent TEXT NOT NULL DEFAULT '',
  recommender TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '86',
  created TEXT NOT NULL);
CREATE TABLE cards(
  card_no TEXT PRIMARY KEY,
  card_pwd TEXT NOT NULL,
  value INTEGER NOT NULL,
  used_by TEXT,
  used_at TEXT);
CREATE TABLE services(
  account TEXT NOT NULL,
  code INTEGER NOT NULL,
  month_type TEXT NOT NULL DEFAULT '',
  since TEXT NOT NULL,
  PRIMARY KEY(account, code));
CREATE TABLE family_phones(
  account TEXT NOT NULL,
  phone TEXT NOT NULL,
  added TEXT NOT NULL,
  PRIMARY KEY(account, phone));
CREATE TABLE call_groups(
  group_no TEXT PRIMARY KEY,
  group_pwd TEXT NOT NULL,
  owner TEXT NOT NULL UNIQUE);
CREATE TABLE group_members(
  group_no TEXT NOT NULL,
  account TEXT NOT NULL UNIQUE,
  phone TEXT NOT NULL,
  added TEXT NOT NULL,
  PRIMARY KEY(group_no, phone));
CREATE TABLE offers(id TEXT PRIMARY KEY, points INTEGER NOT NULL, gift INTEGER NOT NULL);
CREATE TABLE month_types(id TEXT PRIMARY KEY, fee INTEGER NOT NULL);
CREATE TABLE service_fees(code INTEGER PRIMARY KEY, fee INTEGER NOT NULL);
CREATE TABLE ads(code TEXT PRIMARY KEY, type TEXT NOT NULL);
CREATE TABLE sites(position INTEGER PRIMARY KEY, url TEXT NOT NULL);
CREATE TABLE texts(
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  lang TEXT NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY(kind, key, lang));
CREATE TABLE orders(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  account TEXT NOT NULL,
  detail TEXT NOT NULL,
  amount INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'done',
  created TEXT NOT NULL);
)sql";

// One demo account. Balance and gift are in fen, so 5000 is 50.00 yuan.
struct SeedAccount {
    const char* account;
    const char* password;
    long long balance;
    long long gift;
    const char* userType;
    const char* mobile;  // empty: no bound mobile
    long long points;
};

// 80000001: the demo account; 80000002 has no bound mobile (sign-in answers 223);
// 80000003 has almost no money, for the refusals of paid orders.
constexpr SeedAccount kAccounts[] = {
    {"80000001", "123456", 5000, 1000, "3", "13800138000", 1200},
    {"80000002", "123456", 2000, 0, "2", "", 0},
    {"80000003", "654321", 5, 0, "1", "13900139000", 50},
};

struct SeedCard {
    const char* number;
    const char* password;
    long long value;
};

// Cards worth 10000 and 5000 fen, the 100 and 50 yuan cards of the cards page. Their used_by and
// used_at columns start as null.
constexpr SeedCard kCards[] = {
    {"1000000001", "111111", 10000}, {"1000000002", "111111", 10000},
    {"1000000003", "111111", 10000}, {"1000000004", "111111", 10000},
    {"1000000005", "111111", 10000}, {"2000000001", "222222", 5000},
    {"2000000002", "222222", 5000},  {"2000000003", "222222", 5000},
};

// One text in the three languages the client speaks.
struct Texts {
    const char* zhCn;
    const char* zhTw;
    const char* en;
};

struct SeedOffer {
    const char* id;
    long long points;
    long long gift;
    Texts text;
};

// Each offer trades points for gift money in fen; offer 2 takes 450 points for 500 fen, which is
// 5.00 yuan.
constexpr SeedOffer kOffers[] = {
    {"1", 100, 100, {"100积分兑换1元话费", "100積分兌換1元話費", "100 points for 1 yuan of calls"}},
    {"2", 450, 500, {"450积分兑换5元话费", "450積分兌換5元話費", "450 points for 5 yuan of calls"}},
    {"3",
     800,
     1000,
     {"800积分兑换10元话费", "800積分兌換10元話費", "800 points for 10 yuan of calls"}},
};

struct SeedMonthType {
    const char* id;
    long long fee;
    Texts text;
};

// Package ids with their monthly fee in fen; M30 costs 3000 fen, the 30 yuan named in its text.
constexpr SeedMonthType kMonthTypes[] = {
    {"M30", 3000, {"30元包月300分钟", "30元包月300分鐘", "300 minutes a month for 30 yuan"}},
    {"M50", 5000, {"50元包月600分钟", "50元包月600分鐘", "600 minutes a month for 50 yuan"}},
    {"M100",
     10000,
     {"100元包月1500分钟", "100元包月1500分鐘", "1500 minutes a month for 100 yuan"}},
};

struct SeedService {
    int code;
    long long fee;  // charged when the service is applied for; 7 is charged by package
    Texts note;
};

// Fees are in fen by service code, so 500 is the 5 yuan the notes state. The note of service 6
// holds a %s that SeedCatalogue replaces with the hotline.
constexpr SeedService kServices[] = {
    {1,
     500,
     {"温馨提示：您将办理来电显示业务，每月费用5元，正常资费按0.20元/分钟扣取，让您的通话更顺畅！",
      "溫馨提示：您將辦理來電顯示業務，每月費用5元，正常資費按0.20元/分鐘扣取，讓您的通話更順暢！",
      "Caller number display: 5 yuan a month; calls are charged at 0.20 yuan a minute."}},
    {2,
     500,
     {"温馨提示：您将申请开通亲情号码业务，最多可添加3个亲情号码，每月功能费用5元，拨打亲情号码资费"
      "按0."
      "6元/分钟扣取，其他按正常资费扣费，请确认！",
      "溫馨提示：您將申請開通親情號碼業務，最多可添加3個親情號碼，每月功能費用5元，撥打親情號碼資費"
      "按0."
      "6元/分鐘扣取，其他按正常資費扣費，請確認！",
      "Family numbers: up to 3 numbers, 5 yuan a month; calls to them cost 0.6 yuan a minute."}},
    {3,
     0,
     {"温馨提示：您将和添加的成员申请集团号码业务，成员是Talvoro用户才有效，每人每月费用10元，成员"
      "之间相"
      "互拨打免费，对外拨打可享受更多优惠，请确认！",
      "溫馨提示：您將和添加的成員申請集團號碼業務，成員是Talvoro用戶才有效，每人每月費用10元，成員"
      "之間相"
      "互撥打免費，對外撥打可享受更多優惠，請確認！",
      "Group numbers: members must be Talvoro users; 10 yuan a month each, calls between members "
      "are free."}},
    {4,
     500,
     {"温馨提示：您将申请通呼叫转移业务，绑定号码来电将直接转接到‘转移到电话号码’上，本地转移接听免"
      "费，"
      "异地转移接听电话更便宜，每月功能费用5元，请确认！",
      "溫馨提示：您將申請通呼叫轉移業務，綁定號碼來電將直接轉接到‘轉移到電話號碼’上，本地轉移接聽免"
      "費，"
      "異地轉移接聽電話更便宜，每月功能費用5元，請確認！",
      "Call forwarding: calls to your bound number go to the forwarding number; 5 yuan a month."}},
    {5,
     500,
     {"温馨提示：您将申请开通漫游业务，每月功能费用5元，不再另收接、打漫游费用，请确认！",
      "溫馨提示：您將申請開通漫遊業務，每月功能費用5元，不再另收接、打漫遊費用，請確認！",
      "Roaming: 5 yuan a month, no further roaming fees."}},
    {6,
     0,
     {"温馨提示：开通此业务可拨打国际电话，不收取月租费用，请致电客服电话%s进行办理！",
      "溫馨提示：開通此業務可撥打國際電話，不收取月租費用，請致電客服電話%s進行辦理！",
      "International calls: no monthly fee; call customer service at %s to apply."}},
    {7,
     0,
     {"语音包月：每月固定费用，包含一定分钟数的国内通话。",
      "語音包月：每月固定費用，包含一定分鐘數的國內通話。",
      "Monthly voice packages: a fixed monthly fee with domestic minutes included."}},
};

struct SeedAd {
    const char* code;
    const char* type;
    Texts title;
    Texts content;
};

// Each ad code has a type and gets both a title text and a content text in every language.
constexpr SeedAd kAds[] = {
    {"7",
     "1",
     {"新用户礼包", "新用戶禮包", "Welcome gift"},
     {"注册即送10-30分钟免费通话！", "注冊即送10-30分鐘免費通話！",
      "Register and get 10 to 30 free minutes!"}},
    {"8",
     "1",
     {"国际长途特惠", "國際長途特惠", "International calls on offer"},
     {"拨打美国、加拿大每分钟仅需0.10元。", "撥打美國、加拿大每分鐘僅需0.10元。",
      "Calls to the USA and Canada for 0.10 yuan a minute."}},
    {"9",
     "1",
     {"推荐有礼", "推薦有禮", "Recommend a friend"},
     {"推荐好友注册，双方各得50积分。", "推薦好友注冊，雙方各得50積分。",
      "Recommend a friend: both of you get 50 points."}},
    {"12",
     "2",
     {"语音包月", "語音包月", "Monthly packages"},
     {"30元包月300分钟，月月畅聊。", "30元包月300分鐘，月月暢聊。",
      "300 minutes a month for 30 yuan."}},
};

struct SeedSite {
    int position;
    const char* url;
    Texts caption;
};

// The position is the primary key, so each slot holds one site, and the caption text is keyed by
// the position written as a string.
constexpr SeedSite kSites[] = {
    {1, "http://games.example.com/", {"游戏天地", "遊戲天地", "Games"}},
    {2, "http://music.example.com/", {"休闲音乐", "休閒音樂", "Music"}},
    {3, "http://ringtones.example.com/", {"铃声下载", "鈴聲下載", "Ringtones"}},
    {4, "http://news.example.com/", {"新闻资讯", "新聞資訊", "News"}},
};

// Stored under an empty key as the only text of its kind, as is kIntegralRule.
constexpr Texts kPromotion = {
    "充100送100！即日起充值100元即送100元赠送余额，推荐好友注册更有积分相送。",
    "充100送100！即日起充值100元即送100元贈送余額，推薦好友注冊更有積分相送。",
    "Top up 100, get 100 free! Recommend a friend and earn points."};

constexpr Texts kIntegralRule = {"每消费1元积1分，积分可兑换话费。",
                                 "每消費1元積1分，積分可兌換話費。",
                                 "One point for every yuan spent; points buy call credit."};

// The seeded group belongs to 80000003, and that account's mobile is its only member.
constexpr const char* kGroupNumber = "600001";
constexpr const char* kGroupPassword = "888888";

// Replaces only the first "%s". With value "123", "call %s now" becomes "call 123 now"; a pattern
// without %s comes back unchanged, and a second %s would remain.
std::string Substitute(std::string_view pattern, const std::string& value) {
    std::string text(pattern);
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Writes three rows per key, using the language codes that PlatformRequest::Language returns.
// Every text passes through Substitute, so with the default empty substitute a %s would simply
// disappear.
void InsertTexts(Database& db, std::string_view kind, std::string_view key, const Texts& texts,
                 const std::string& substitute = {}) {
    const std::pair<const char*, const char*> rows[] = {
        {"zh-cn", texts.zhCn}, {"zh-tw", texts.zhTw}, {"en-us", texts.en}};
    for (const auto& [lang, text] : rows) {
        db.Run("INSERT INTO texts(kind, key, lang, text) VALUES(?, ?, ?, ?)", kind, key, lang,
               Substitute(text, substitute));
    }
}

// NULLIF stores the empty mobile of 80000002 as NULL. SQLite lets several NULLs share a UNIQUE
// column, whereas two empty strings would collide.
void SeedAccounts(Database& db, const std::string& now) {
    for (const auto& a : kAccounts) {
        db.Run(
            "INSERT INTO accounts(account, password, balance, gift, user_type, mobile, points, "
            "created) VALUES(?, ?, ?, ?, ?, NULLIF(?, ''), ?, ?)",
            a.account, a.password, a.balance, a.gift, a.userType, a.mobile, a.points, now);
    }
    for (const auto& c : kCards) {
        db.Run("INSERT INTO cards(card_no, card_pwd, value) VALUES(?, ?, ?)", c.number, c.password,
               c.value);
    }
    // Makes 80000003 the owner of the demo group and its member with that account's bound mobile,
    // and also gives it service 3 (group numbers), so the group rows and the subscription agree.
    db.Run("INSERT INTO call_groups(group_no, group_pwd, owner) VALUES(?, ?, '80000003')",
           kGroupNumber, kGroupPassword);
    db.Run(
        "INSERT INTO group_members(group_no, account, phone, added) "
        "VALUES(?, '80000003', '13900139000', ?)",
        kGroupNumber, now);
    db.Run("INSERT INTO services(account, code, since) VALUES('80000003', 3, ?)", now);
}

// Each catalogue row is followed by its texts. Service notes are keyed by the code as text, for
// example "6", and only the notes get the hotline substituted.
void SeedCatalogue(Database& db, const std::string& hotline) {
    for (const auto& o : kOffers) {
        db.Run("INSERT INTO offers(id, points, gift) VALUES(?, ?, ?)", o.id, o.points, o.gift);
        InsertTexts(db, "offer", o.id, o.text);
    }
    for (const auto& m : kMonthTypes) {
        db.Run("INSERT INTO month_types(id, fee) VALUES(?, ?)", m.id, m.fee);
        InsertTexts(db, "month", m.id, m.text);
    }
    for (const auto& s : kServices) {
        db.Run("INSERT INTO service_fees(code, fee) VALUES(?, ?)", s.code, s.fee);
        InsertTexts(db, "note", std::to_string(s.code), s.note, hotline);
    }
    for (const auto& ad : kAds) {
        db.Run("INSERT INTO ads(code, type) VALUES(?, ?)", ad.code, ad.type);
        InsertTexts(db, "ad-title", ad.code, ad.title);
        InsertTexts(db, "ad-content", ad.code, ad.content);
    }
    for (const auto& site : kSites) {
        db.Run("INSERT INTO sites(position, url) VALUES(?, ?)", site.position, site.url);
        InsertTexts(db, "site", std::to_string(site.position), site.caption);
    }
    InsertTexts(db, "promotion", "", kPromotion);
    InsertTexts(db, "integral-rule", "", kIntegralRule);
}

int SchemaVersion(Database& db) {
    auto query = db.Prepare("PRAGMA user_version");
    return query.Step() ? static_cast<int>(query.Int(0)) : 0;
}

// Counts every schema object, including tables, indexes and views, so any existing schema marks
// the file as used.
bool HasTables(Database& db) {
    auto query = db.Prepare("SELECT COUNT(*) FROM sqlite_master");
    return query.Step() && query.Int(0) > 0;
}

}  // namespace

void PrepareDatabase(Database& db, const std::string& hotline) {
    db.Execute("PRAGMA journal_mode=WAL");
    db.Execute("PRAGMA synchronous=FULL");
    const int version = SchemaVersion(db);
    if (version == kSchemaVersion) return;
    // A version of 0 with existing objects is also refused, so a foreign SQLite file is never
    // written into.
    if (version != 0 || HasTables(db)) {
        throw DbError("the database holds other data (schema version " + std::to_string(version) +
                      "); use a new file");
    }
    // The schema, the seed rows and the version number are committed together.
    Transaction transaction(db);
    db.Execute(kSchema);
    // All seed rows share one creation time.
    const std::string now = NowText();
    SeedAccounts(db, now);
    SeedCatalogue(db, hotline);
    db.Execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    transaction.Commit();
}

// Formats the magnitude and then prepends the sign, so -1234 becomes "-12.34" and 5 becomes
// "0.05". %02lld keeps the fen part two digits wide.
std::string FormatMoney(long long fen) {
    const char* sign = fen < 0 ? "-" : "";
    const long long magnitude = fen < 0 ? -fen : fen;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", sign, magnitude / 100, magnitude % 100);
    return text;
}

// Accepts digits optionally followed by a dot and one or two digits. A sign, spaces, a trailing
// dot or a third decimal gives -1. For example, "12.5" reads yuan 12 and decimals "5", which is
// scaled by 10 to 50 fen, giving 1250.
long long ParseMoney(const std::string& text) {
    constexpr long long kLimit = 100000000;  // one million yuan
    long long yuan = 0;
    size_t at = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        yuan = yuan * 10 + (text[at] - '0');
        // The check runs after every digit, so yuan never exceeds 100000000 and yuan * 100 cannot
        // overflow. 100000000 itself passes, while 100000001 gives -1.
        if (yuan > kLimit) return -1;
        ++at;
    }
    // Input without a leading digit, such as "" or ".5", is refused.
    if (at == 0) return -1;
    long long fen = 0;
    if (at < text.size()) {
        if (text[at] != '.') return -1;
        const std::string decimals = text.substr(at + 1);
        if (decimals.empty() || decimals.size() > 2) return -1;
        for (char c : decimals) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        }
        // Both the one-digit and the two-digit form end up in fen: "5" becomes 50 and "05" becomes
        // 5.
        fen = std::stoll(decimals) * (decimals.size() == 1 ? 10 : 1);
    }
    return yuan * 100 + fen;
}

// Uses local time through localtime_r; the 19-character result fits the 32-byte buffer.
std::string NowText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace talvoro::platformd
