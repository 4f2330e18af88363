/*
 * Checks how the upgrade wizard's language is chosen, either from a numeric primary/sub language
 * identifier or from a Qt locale. It also checks that the message table gives every text in both
 * Chinese variants with the same printf-style placeholders as English. A language without a
 * translation of a text falls back to English, and the index kUpgradeMessageCount lies past the
 * table and gives an empty string. UpgradeMessage fills a format with its arguments.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "upgrade/upgrade_messages.h"

namespace talvoro {
namespace {

// Primary 4 is split by sub-language into Simplified (2) and Traditional (1 and 3), and 22 into
// Brazilian (1) and European (2) Portuguese; unlisted languages such as 17 fall back to English.
TEST(WizardLanguage, ChosenFromTheLanguageIdentifier) {
    struct Case {
        int primary, sub;
        TWizardLanguage language;
    } cases[] = {
        {4, 2, wlChineseSimplified},
        {4, 1, wlChineseTraditional},
        {4, 3, wlChineseTraditional},
        {22, 1, wlPortugueseBrazilian},
        {22, 2, wlPortuguese},
        {9, 1, wlEnglish},
        {7, 1, wlGerman},
        {15, 1, wlIcelandic},
        {17, 1, wlEnglish},  // Japanese
    };
    for (const auto& c : cases)
        EXPECT_EQ(WizardLanguageFromLangId(c.primary, c.sub), c.language)
            << c.primary << "/" << c.sub;
}

TEST(WizardLanguage, ChosenFromTheSystemLocale) {
    struct Case {
        const char* locale;
        TWizardLanguage language;
    } cases[] = {{"zh_CN", wlChineseSimplified},
                 {"zh_TW", wlChineseTraditional},
                 {"zh_HK", wlChineseTraditional},
                 {"pt_BR", wlPortugueseBrazilian},
                 {"pt_PT", wlPortuguese},
                 {"ru_RU", wlRussian},
                 {"ja_JP", wlEnglish},
                 {"C", wlEnglish}};
    // The same splits hold for locales: zh_HK counts as Traditional, and locales without a wizard
    // language, such as ja_JP or C, give English.
    for (const auto& c : cases)
        EXPECT_EQ(WizardLanguageFromLocale(QLocale(c.locale)), c.language) << c.locale;
}

// The placeholders of a text, in order: translations must take the same arguments.
QStringList Placeholders(const char* text) {
    QStringList found;
    // Matches printf conversions with optional width or precision, such as %s, %d or %.1f;
    // comparing lists also checks their order.
    auto it = QRegularExpression("%[.0-9]*[sdf]").globalMatch(QString::fromUtf8(text));
    while (it.hasNext())
        found << it.next().captured();
    return found;
}

TEST(UpgradeMessages, EveryLanguageHasEveryTextWithTheSamePlaceholders) {
    for (int n = 0; n < kUpgradeMessageCount; ++n) {
        QStringList english = Placeholders(UpgradeMessageFormat(wlEnglish, n));
        // Completeness is checked only for the two Chinese languages; others such as German fall
        // back to English.
        for (auto language : {wlChineseTraditional, wlChineseSimplified}) {
            EXPECT_STRNE(UpgradeMessageFormat(language, n), "") << n;
            EXPECT_EQ(Placeholders(UpgradeMessageFormat(language, n)), english) << n;
        }
    }
    EXPECT_STREQ(UpgradeMessageFormat(wlGerman, 14), "&Yes");  // untranslated: English
    EXPECT_STREQ(UpgradeMessageFormat(wlChineseSimplified, 14), "开始升级");
    EXPECT_STREQ(UpgradeMessageFormat(wlEnglish, kUpgradeMessageCount), "");
}

TEST(UpgradeMessages, FillsTheFormats) {
    // The arguments 1, 2 and 5 become 1:02:05, so minutes and seconds are zero-padded to two
    // digits.
    EXPECT_EQ(UpgradeMessage(wlEnglish, 8, 1, 2, 5), "Estimated time left: 1:02:05");
    // 1536 / 1024 = 1.5, printed with one decimal.
    EXPECT_EQ(UpgradeMessage(wlChineseSimplified, 6, 1536 / 1024.0), "文档大小:1.5 Kb");
    EXPECT_EQ(UpgradeMessage(wlEnglish, 28, "talvoro"),
              "File talvoro not found or inaccessible.\n\nTry to skip this file and continue "
              "upgrade?");
}

}  // namespace
}  // namespace talvoro
