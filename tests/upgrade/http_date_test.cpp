/*
 * Checks ParseHttpDate on the date forms the tests list. Each form must give the same instant,
 * whatever its layout or numeric zone offset. Two-digit years must split between 2079 and 1980.
 * Impossible dates, an hour of 25 and a missing day must give an invalid QDateTime.
 */
#include <gtest/gtest.h>

#include "upgrade/http_date.h"

namespace talvoro {
namespace {

TEST(ParseHttpDate, ReadsTheFormsServersSend) {
    const qint64 kExpected = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    const char* forms[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",   "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994",        "06 Nov 1994 09:49:37 +0100",
        "Sun, 06 Nov 1994 03:19:37 -0530",
    };
    for (const char* form : forms) {
        QDateTime date = ParseHttpDate(form);
        ASSERT_TRUE(date.isValid()) << form;
        // The offsets are applied before comparing: 09:49:37 +0100 and 03:19:37 -0530 both come to
        // 08:49:37 UTC, so all five forms must give the same epoch seconds.
        EXPECT_EQ(date.toSecsSinceEpoch(), kExpected) << form;
    }
}

TEST(ParseHttpDate, TwoDigitYearsAndBadTexts) {
    // 79 maps forward to 2079 while 80 maps back to 1980, so the two-digit-year pivot lies between
    // them.
    EXPECT_EQ(ParseHttpDate("01 Jan 79").toUTC().date().year(), 2079);
    EXPECT_EQ(ParseHttpDate("01 Jan 80").toUTC().date().year(), 1980);
    EXPECT_EQ(ParseHttpDate("01 Jan 2030").toUTC().time(), QTime(0, 0));  // time optional
    for (const char* bad : {"", "garbage", "31 Feb 2012", "06 Nov 1994 25:00:00", "Nov 1994"})
        EXPECT_FALSE(ParseHttpDate(bad).isValid()) << bad;
}

}  // namespace
}  // namespace talvoro
