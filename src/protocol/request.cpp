/*
 * Maps attribute names to one-byte type numbers and back through a single table, where a name's
 * position plus one is its number and 0 stands for an unknown name. The encoding checks ask by
 * name rather than by number: OneOf looks each listed name up with AttrTypeOf and compares the
 * result with the number given. A reordered table therefore cannot make those checks pick the
 * wrong attributes. Every lookup is a linear scan of the table.
 */
#include "protocol/request.h"

#include <algorithm>

namespace talvoro {
namespace {

// Index + 1 is the type number.
constexpr std::array<std::string_view, kAttrCount> kAttrNames = {
    "User-Name",
    "User-Password",
    "Replay-Status",
    "Replay-Message",
    "User-Balance",
    "Card-No",
    "Card-pwd",
    "Callee",
    "Callees",
    "Mobile",
    "Meeting-Title",
    "User-New-Password",
    "User-New-Password-Confirm",
    "New-Mobile",
    "Server-Name",
    "Server-Port",
    "Meeting-ID",
    "Pay-Channel",
    "Pay-Money",
    "Phone_model",
    "Software_version",
    "Phone_seri_number",
    "software_version_list",
    "Agent-Name",
    "Recommendation-Name",
    "Recommendation-Mobile",
    "User-Per",
    "User-Inter",
    "User-Brand",
    "User-Email",
    "Auto_way",
    "Msg",
    "User-Integral",
    "User-Business\u2013Endtime",
    "Exchange-Charges",
    "Integral-Rule",
    "Exchange-Charges-Rule",
    "Business-List",
    "User-Business-List",
    "User-Business",
    "User-Business-Act",
    "User-Feedback",
    "User-Feedback-List",
    "User-Feedback-Reply",
    "User-Promotion-List",
    "User-Business-Item",
    "User-Business-Starttime",
    "Ad_code",
    "Ad-Title",
    "Ad-Content",
    "Ad_code_list",
    "Ad_counts",
    "Ad_type",
    "User-Randomstr",
    "Card_Input_Money",
    "Member_number",
    "Family_Phone",
    "Family_Phones",
    "Group_Number",
    "Group_Phone",
    "Group_Phones",
    "Recommendation-Email",
    "Recommendation-Type",
    "User-message",
    "Trans_Phone",
    "Contact_Name",
    "Contact_Phone",
    "Contact_List",
    "Find_Pwd_way",
    "Gift-Balance",
    "Accept-Language",
    "Business-Note",
    "Group_Pwd",
    "Name",
    "Idcard",
    "expire_date",
    "cvv",
    "Business-Websites",
    "Month-Type-List",
    "Month-Type",
    "orderid",
    "ip_voice_server",
    "user-type",
    "Ter_type",
};

// True when any listed name's type number equals typeno. A listed name absent from the table looks
// up as 0, so callers must rule out typeno 0 first, or 0 would match it.
bool OneOf(std::uint8_t typeno, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [typeno](std::string_view name) { return AttrTypeOf(name) == typeno; });
}

}  // namespace

// The first equal entry wins; "User-Password" sits at index 1 and so gives 2. One entry holds an
// en dash (U+2013), so it matches only a name carrying that same UTF-8 sequence.
std::uint8_t AttrTypeOf(std::string_view name) {
    for (std::size_t i = 0; i < kAttrNames.size(); ++i)
        if (kAttrNames[i] == name) return static_cast<std::uint8_t>(i + 1);
    return 0;
}

// The range check keeps typeno - 1 inside the table: 1 gives "User-Name" at index 0, while 85
// gives the empty view.
std::string_view AttrNameOf(std::uint8_t typeno) {
    if (typeno == 0 || typeno > kAttrCount) return {};
    return kAttrNames[typeno - 1];
}

// Only "Msg", "User-message" and "Name" qualify, so typeno 32 ("Msg") gives true and 1 gives
// false.
bool RequestValueIsUtf8(std::uint8_t typeno) {
    return typeno != 0 && OneOf(typeno, {"Msg", "User-message", "Name"});
}

// Eight names qualify, and any other number, 0 included, gives false.
bool ResponseTextIsUtf8(std::uint8_t typeno) {
    return typeno != 0 &&
           OneOf(typeno,
                 {"Exchange-Charges-Rule", "Month-Type-List", "Business-Websites", "Business-Note",
                  "User-Promotion-List", "Ad-Title", "Ad-Content", "Ad_code_list"});
}

}  // namespace talvoro
