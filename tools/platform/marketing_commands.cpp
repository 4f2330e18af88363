// Promotions and advertisements.
#include "commands.h"

namespace talvoro::platformd {
namespace {

// Upper bound on Ad_counts; AdList answers 140 above it.
constexpr long long kMaxAds = 32;

}  // namespace

PlatformAnswer QueryPromotions(CommandContext& context) {
    // The promotion list is a single text of kind "promotion", localized like any other.
    PlatformAnswer answer{134, {}};
    answer.Add("User-Promotion-List",
               LocalText(context.db, "promotion", "", context.request.Language()));
    return answer;
}

PlatformAnswer AdList(CommandContext& context) {
    const std::string type = context.request.Value("Ad_type");
    const std::string countText = context.request.Value("Ad_counts");
    // Checks run in a fixed order so each failure has its own code: missing type 137, unknown type
    // 138, missing count 139, then a count outside 1 to 32 (ParseCount's -1 included) 140.
    if (type.empty()) return Result(137);
    auto known = context.db.Prepare("SELECT 1 FROM ads WHERE type = ?");
    if (!known.Bind(1, type).Step()) return Result(138);
    if (countText.empty()) return Result(139);
    const long long count = ParseCount(countText);
    if (count < 1 || count > kMaxAds) return Result(140);
    std::string list;
    // Ads come in insertion order by rowid; fewer rows than requested just give a shorter list,
    // each code followed by ";".
    auto ads = context.db.Prepare("SELECT code FROM ads WHERE type = ? ORDER BY rowid LIMIT ?");
    ads.Bind(1, type).Bind(2, count);
    while (ads.Step())
        list += ads.Text(0) + ";";
    PlatformAnswer answer{136, {}};
    answer.Add("Ad_code_list", list);
    return answer;
}

PlatformAnswer AdContent(CommandContext& context) {
    const std::string code = context.request.Value("Ad_code");
    if (code.empty()) return Result(142);
    // An ad whose content has been withdrawn is as unknown as one never listed.
    auto known = context.db.Prepare(
        "SELECT 1 FROM ads JOIN texts ON kind = 'ad-content' AND key = code WHERE code = ?");
    if (!known.Bind(1, code).Step()) return Result(143);
    // Title and content each fall back to Simplified Chinese through LocalText.
    const std::string language = context.request.Language();
    PlatformAnswer answer{141, {}};
    answer.Add("Ad-Title", LocalText(context.db, "ad-title", code, language))
        .Add("Ad-Content", LocalText(context.db, "ad-content", code, language));
    return answer;
}

}  // namespace talvoro::platformd
