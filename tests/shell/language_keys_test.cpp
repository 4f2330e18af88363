// Every (section, key) the program reads with a literal name must exist in all three
// language files, and the three files must offer the same keys.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <set>

#include "platform/ini_file.h"
#include "protocol/language_names.h"

namespace talvoro {
namespace {

using KeySet = std::set<std::pair<std::string, std::string>>;

// Lower-cases ASCII letters only and leaves UTF-8 bytes alone. This lets section and key names
// from sources and files compare without regard to case.
std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The sections of the language files, one per window.
constexpr const char* kSections =
    "main|sip|Login|login|register|findpassword|myacc|modify|chongzhi|set|exit|book|delete|"
    "duihuan|advice|huadan";

// Scans every .cpp and .h under src. Only calls whose first argument is a literal from kSections
// and whose second is a literal are caught, so keys built at run time are not checked.
KeySet KeysReadBySources() {
    // Any call or table entry opening with a section literal and a key literal:
    // LangText("main", "ok"), LangKey{"sip", "SipHint00"}, {{"main", "hint1"}, …},
    // ClientState.langFile.ReadString("main", "msg76", …).
    static const QRegularExpression use(QString(R"re([({]\s*"(%1)"\s*,\s*"([^"]+)")re")
                                            .arg(kSections));
    KeySet keys;
    QDirIterator it(QString(TALVORO_SOURCE_DIR) + "/src", {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        auto matches = use.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) {
            auto m = matches.next();
            // Both captures are lower-cased, so Login and login in kSections end up as the same
            // section.
            keys.insert({Lower(m.captured(1).toStdString()), Lower(m.captured(2).toStdString())});
        }
    }
    return keys;
}

// Reads lang/<language>/<language>.ini from the source tree. Blank lines and ';' comments are
// skipped, and a '[...]' line sets the section for the keys that follow. Each line containing '='
// adds its trimmed, lower-cased name, and a key before any header is filed under the empty
// section.
KeySet KeysOfFile(std::string_view language) {
    QFile file(QString(TALVORO_SOURCE_DIR) + "/lang/" + QString::fromUtf8(language) + "/" +
               QString::fromUtf8(language) + ".ini");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
    KeySet keys;
    std::string section;
    for (const auto& raw : file.readAll().split('\n')) {
        std::string line = raw.trimmed().toStdString();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[main]", find gives 5, so substr(1, 4) yields "main".
            section = Lower(line.substr(1, line.find(']') - 1));
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            keys.insert(
                {section,
                 Lower(QByteArray::fromStdString(line.substr(0, eq)).trimmed().toStdString())});
        }
    }
    return keys;
}

TEST(LanguageFiles, HoldEveryKeyTheProgramReads) {
    KeySet used = KeysReadBySources();
    for (auto language : kLanguages) {
        KeySet present = KeysOfFile(language);
        for (const auto& [section, key] : used)
            EXPECT_TRUE(present.count({section, key}))
                << language << " lacks " << section << "/" << key;
    }
}

// Simplified Chinese is the reference. Each other file is checked in both directions, so a key
// present in only one file fails whichever side it is on.
TEST(LanguageFiles, OfferTheSameKeysInEveryLanguage) {
    KeySet reference = KeysOfFile(kSimplifiedChinese);
    for (auto language : {kTraditionalChinese, kEnglish}) {
        KeySet other = KeysOfFile(language);
        for (const auto& [section, key] : reference)
            EXPECT_TRUE(other.count({section, key}))
                << language << " lacks " << section << "/" << key;
        for (const auto& [section, key] : other)
            EXPECT_TRUE(reference.count({section, key}))
                << "简体中文 lacks " << section << "/" << key;
    }
}

}  // namespace
}  // namespace talvoro
