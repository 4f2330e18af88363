#pragma once

#include <QLocale>
#include <QString>

// The upgrader's own message table: format texts in the language of the operating system,
// independent of the client's language files. Texts 0-30 are the classic ones; text 31 reports
// a file that did not arrive intact, text 32 a newer release that the system's package manager
// installs, text 33 an update that failed its check, text 34 a newer release that this copy
// cannot install by itself; texts 35-40 follow their constants below. Languages without a
// table of their own show the English texts.
namespace talvoro {

enum TWizardLanguage {
    wlAuto = 0,
    wlEnglish,
    wlRussian,
    wlGerman,
    wlFrench,
    wlSpanish,
    wlPortuguese,
    wlPortugueseBrazilian,
    wlItalian,
    wlDutch,
    wlDanish,
    wlSwedish,
    wlFinnish,
    wlEstonian,
    wlUkrainian,
    wlCzech,
    wlHungarian,
    wlRomanian,
    wlCatalan,
    wlBasque,
    wlAfrikaans,
    wlChineseTraditional,
    wlChineseSimplified,
    wlIndonesian,
    wlMalay,
    wlIcelandic,
};

inline constexpr int kUpgradeMessageCount = 41;
inline constexpr int kPackageManagerMessage = 32;
inline constexpr int kUnverifiedUpdateMessage = 33;
inline constexpr int kDownloadPageMessage = 34;
inline constexpr int kInstalledMessage = 35;         // after the restart: the release went in
inline constexpr int kNotInstalledMessage = 36;      // after the restart: it did not
inline constexpr int kMissingFileMessage = 37;       // a file of a signed release is missing
inline constexpr int kCannotCheckMessage = 38;       // no libcrypto to check the update with
inline constexpr int kNotWrittenMessage = 39;        // a file of the hand-over not written
inline constexpr int kHelperNotStartedMessage = 40;  // the helper could not be started

// The corner label of the progress window.
inline constexpr const char* kUpgraderLabel = "Upgrader";

// The language of a Windows language identifier split into primary language and
// sublanguage; English when the primary language is not one of the 25.
TWizardLanguage WizardLanguageFromLangId(int primary, int sub);

// The language for `locale`, through the Windows identifiers above.
TWizardLanguage WizardLanguageFromLocale(const QLocale& locale);

// `language` itself, or the system's language for wlAuto.
TWizardLanguage ResolveWizardLanguage(TWizardLanguage language);

// Text `n` (0-40) of `language` as stored: a format text whose "\r" stand for line breaks.
// Languages without their own table use the English texts; an `n` out of range gives "".
const char* UpgradeMessageFormat(TWizardLanguage language, int n);

// Text `n` filled with printf-style arguments (strings as UTF-8 char*), "\r" turned into
// line breaks for display.
template <typename... Args>
QString UpgradeMessage(TWizardLanguage language, int n, Args... args) {
    QString text = QString::asprintf(UpgradeMessageFormat(language, n), args...);
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

}  // namespace talvoro
