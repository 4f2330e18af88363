/*
 * Checks that DialableNumber turns tel, sip, sips and callto links into the number to dial and
 * returns nullopt for empty, non-numeric, badly escaped, overlong or other-scheme links, and that
 * IsCallLink looks at the scheme.
 */
#include <gtest/gtest.h>

#include "app/call_link.h"

namespace talvoro {
namespace {

TEST(CallLink, GivesTheNumberOrNothing) {
    struct Case {
        const char* link;
        const char* number;  // null: refused
    } cases[] = {
        {"tel:+8613800138000", "+8613800138000"},
        {"TEL:+86-138 0013(8000)", "+8613800138000"},
        {"tel:+1.201.555.0123;phone-context=example.com", "+12015550123"},
        {"tel:%2B86%20138-0013-8000", "+8613800138000"},
        {"sip:88880001@127.0.0.1", "88880001"},
        {"sips:88880001@127.0.0.1:5061;transport=tls", "88880001"},
        {"sip:88880001;user=phone@host", "88880001"},
        {"callto:88880001", "88880001"},
        {"callto://88880001", "88880001"},
        {"tel:*86#", "*86#"},
        {"tel:", nullptr},
        {"tel:+", nullptr},
        {"tel:()- ", nullptr},
        {"tel:abc", nullptr},
        {"sip:alice@example.com", nullptr},
        {"tel:8888%", nullptr},
        {"tel:8888%4", nullptr},
        {"tel:8888%zz", nullptr},
        {"tel:8888%400000", nullptr},  // an escaped "@" is not a number
        {"tel:8888%0A0001", nullptr},  // neither is a line break
        {"tel:88+880001", nullptr},
        {"tel:123456789012345678901234567890123", nullptr},
        {"http://example.com/88880001", nullptr},
        {"88880001", nullptr},
    };
    for (const auto& c : cases) {
        // Puts the link into any failure message, so a failing row can be told apart.
        SCOPED_TRACE(c.link);
        const auto number = DialableNumber(c.link);
        // For example "TEL:+86-138 0013(8000)" gives "+8613800138000": hyphens, spaces and
        // brackets go and the leading plus stays.
        if (c.number)
            EXPECT_EQ(number, std::optional<std::string>(c.number));
        else
            EXPECT_EQ(number, std::nullopt);
    }
    // A mixed-case scheme counts even though the body is not a number.
    EXPECT_TRUE(IsCallLink("Callto:x"));
    EXPECT_FALSE(IsCallLink("/afterupgrade"));
}

}  // namespace
}  // namespace talvoro
