/*
 * Turns the date text of an HTTP header into an absolute QDateTime by classifying words rather
 * than matching fixed layouts. SplitWords cuts the text at blanks, tabs, commas and date dashes.
 * ParseHttpDate then reads a signed four-digit word as the zone offset, a word with colons as the
 * time, the first number of at most two digits as the day, the next number as the year and the
 * first month name as the month, and skips every other word.
 */
#include "upgrade/http_date.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace talvoro {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

// Empty text counts as not digits, so a lone sign is never mistaken for the start of an offset.
bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// from_chars leaves value at 0 when the digits overflow int, so an overlong year becomes 0 and the
// date is rejected.
int ToInt(std::string_view s) {
    int value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

// The month number 1-12 of an English month name or its three-letter form; 0 for others.
int MonthOf(std::string_view word) {
    // Only the first three letters are compared, so "November" and "Nov" both give 11.
    if (word.size() < 3) return 0;
    std::string lower;
    for (size_t i = 0; i < 3; ++i)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(word[i]))));
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (kMonths[i] == lower) return static_cast<int>(i) + 1;
    return 0;
}

// Blanks, tabs and commas separate words; "-" separates the parts of "06-Nov-94" but a sign
// followed by four digits is a zone offset.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t start = 0;
    auto flush = [&](size_t end) {
        if (end > start) words.push_back(text.substr(start, end - start));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A sign at the start of a word followed by four digits, as in "-0500", stays one word;
        // the dash after "06" in "06-Nov-94" is not at a word start, so it splits.
        bool zoneSign = (c == '-' || c == '+') && i == start && IsDigits(text.substr(i + 1, 4));
        if (c == ' ' || c == '\t' || c == ',' || (c == '-' && !zoneSign)) {
            flush(i);
            start = i + 1;
        }
    }
    flush(text.size());
    return words;
}

bool ParseTime(std::string_view word, QTime& time) {
    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t start = 0;
    // Reads up to three colon-separated parts of one or two digits: "08:49" gives seconds 0, while
    // "8", "123:00" or "08::37" fail. QTime then rejects values such as "25:00".
    while (count < 3) {
        size_t colon = word.find(':', start);
        std::string_view part = word.substr(start, colon - start);
        if (!IsDigits(part) || part.size() > 2) return false;
        parts[count++] = ToInt(part);
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (count < 2) return false;
    time = QTime(parts[0], parts[1], parts[2]);
    return time.isValid();
}

}  // namespace

QDateTime ParseHttpDate(std::string_view text) {
    // A year of -1 and a day or month of 0 mean not yet seen; the time stays midnight when the
    // text has none.
    int day = 0, month = 0, year = -1, offsetMinutes = 0;
    QTime time(0, 0, 0);
    for (std::string_view word : SplitWords(text)) {
        // "+0130" gives 1 * 60 + 30 = 90 minutes; "-0500" gives -300.
        if ((word[0] == '+' || word[0] == '-') && word.size() == 5 && IsDigits(word.substr(1))) {
            int hhmm = ToInt(word.substr(1));
            offsetMinutes = (hhmm / 100 * 60 + hhmm % 100) * (word[0] == '-' ? -1 : 1);
        } else if (word.find(':') != std::string_view::npos) {
            if (!ParseTime(word, time)) return {};
        } else if (IsDigits(word)) {
            // In "06 Nov 1994" the 06 is the day and 1994 the year; "94" becomes 1994 and "05"
            // becomes 2005. A third number fails the whole date.
            if (day == 0 && word.size() <= 2) {
                day = ToInt(word);
            } else if (year < 0) {
                year = ToInt(word);
                if (word.size() <= 2) year += year < 80 ? 2000 : 1900;
            } else {
                return {};
            }
        } else if (int m = MonthOf(word); m != 0 && month == 0) {
            month = m;
        }
        // Any other word is a weekday or a zone name such as "GMT": skipped.
    }
    QDate date(year, month, day);
    // QDate accepts negative years, so a missing year needs this separate check; a missing month
    // or day already makes the date invalid.
    if (year < 0 || !date.isValid()) return {};
    // Subtracting the offset gives UTC: "08:49:37 -0500" is 08:49:37 plus 300 minutes, 13:49:37
    // UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetMinutes * 60);
}

}  // namespace talvoro
