/*
 * Tests the language support. DecodeLangText and EncodeLangText convert the hex text of language
 * pages. Language names map to indices, OpenLanguageFile and LangText read the installed .ini
 * files, and LoadLangText fills an edit box from a page file. InstallLanguageFiles moves updated
 * .ini files into place. Several tests set the shared ClientState's language or open its language
 * file before the call under test, so they rely on the installed language folders.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/folders.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "shell/language.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Each pair of hex digits becomes one output byte, so nine pairs give nine bytes. Zero bytes must
// survive in the std::string rather than ending it.
TEST(DecodeLangText, UndoesTheScrambling) {
    struct Case {
        const char* scrambled;
        std::string plain;
    } cases[] = {
        {"", ""},
        {"1F", "A"},
        {"1f8", "A"},                         // odd trailing character ignored
        {"1f837449", "ABCD"},                 // key bytes in turn, lower-case digits too
        {"1F837449CFB4235F1F", "ABCDEFGDA"},  // the 9th byte uses the 1st key byte again
        {"5EC1370D8AF2641B5E", std::string(9, '\0')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeLangText(c.scrambled), c.plain) << c.scrambled;
}

// A pair containing a space, a letter past F or an 'x' raises std::invalid_argument; it is not
// skipped.
TEST(DecodeLangText, NonHexadecimalPairIsAnError) {
    for (const char* bad : {"1G", "zz00", "1F 8", "0x"})
        EXPECT_THROW(DecodeLangText(bad), std::invalid_argument) << bad;
}

TEST(DecodeLangText, EncodeIsItsInverse) {
    // The plain text mixes ASCII, UTF-8, CR LF and CP936 bytes, so the round trip must be
    // byte-exact across byte values.
    const std::string plain = "Talvoro 网络电话\r\n" + Utf8ToCp936("充值说明");
    EXPECT_EQ(DecodeLangText(EncodeLangText(plain)), plain);
    EXPECT_EQ(EncodeLangText("A"), "1F");
}

// Lookup is exact: both traditional spellings give index 1, while a lower-case "english" or an
// empty name falls back to 0. Going through LanguageOf and back to a name turns the older spelling
// into the current one.
TEST(LanguageNames, OlderTraditionalSpellingIsAcceptedButNeverWritten) {
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"简体中文", 0}, {"繁體中文", 1}, {"繁体中文", 1},
                 {"English", 2},  {"english", 0},  {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LanguageIndex(c.name), c.index) << c.name;
    EXPECT_EQ(LanguageName(LanguageOf("繁体中文")), "繁體中文");
}

TEST(LanguageFile, OpensTheInstalledFileOfEachLanguage) {
    for (auto language : kLanguages) {
        OpenLanguageFile(language);
        EXPECT_TRUE(ClientState.langFile.IsOpen()) << language;
        EXPECT_FALSE(LangText("main", "caption").isEmpty()) << language;
    }
    // With an unknown language, LangText returns empty text, or its third argument when one is
    // given.
    OpenLanguageFile("Klingon");
    EXPECT_EQ(LangText("main", "caption"), "");
    EXPECT_EQ(LangText("main", "ok", "确认"), "确认");
}

// Page files are named by language plus the given suffix, as English7.txt below shows. Loading
// 9.txt empties the memo, which still held the previous page.
TEST(LangTextPages, ShowDecodedTextRawDigitsOrNothing) {
    ClientState.language = "English";
    QPlainTextEdit memo;
    LoadLangText(&memo, "2.txt");
    EXPECT_TRUE(memo.toPlainText().startsWith("Help")) << memo.toPlainText().toStdString();

    ClientState.language = "简体中文";
    LoadLangText(&memo, "4.txt");
    EXPECT_TRUE(memo.toPlainText().startsWith("Talvoro 网络电话服务协议"));

    LoadLangText(&memo, "9.txt");
    EXPECT_EQ(memo.toPlainText(), "");
}

TEST(LangTextPages, MalformedFileShowsWhatWasLoaded) {
    ClientState.language = "English";
    auto file = LanguageFolder("English") / "English7.txt";
    // "XX" is not hex, so decoding fails and the memo shows the file's raw content instead.
    WriteFileBytes(file, "1F83XX");
    QPlainTextEdit memo;
    LoadLangText(&memo, "7.txt");
    EXPECT_EQ(memo.toPlainText(), "1F83XX");
    // The file was written into the real English folder, so it is removed; otherwise later runs
    // would read it.
    std::filesystem::remove(file);
}

// A new .ini in the top folder is copied into lang/<language>/ and then deleted. A second update
// is deleted without replacing the installed copy.
TEST(InstallLanguageFiles, UpdatedFileIsInstalledOnceAndNeverOverwritesAnInstalledOne) {
    TempDir folder;
    std::filesystem::create_directories(folder.path() / "lang" / "English");
    std::filesystem::create_directories(folder.path() / "lang" / "简体中文");
    auto installed = folder.path() / "lang" / "English" / "English.ini";

    WriteFileBytes(folder.path() / "English.ini", "[main]\ncaption=new\n");
    InstallLanguageFiles(folder.path(), folder.path());
    EXPECT_EQ(ReadFileBytes(installed), "[main]\ncaption=new\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "English.ini"));

    WriteFileBytes(folder.path() / "English.ini", "[main]\ncaption=newer\n");
    InstallLanguageFiles(folder.path(), folder.path());
    EXPECT_EQ(ReadFileBytes(installed), "[main]\ncaption=new\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "English.ini"));

    // No folder for the language: the copy fails quietly and the source still goes.
    WriteFileBytes(folder.path() / "繁體中文.ini", "[main]\n");
    InstallLanguageFiles(folder.path(), folder.path());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "繁體中文.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "lang" / "繁體中文" / "繁體中文.ini"));
}

// A package reads its shipped files from a read-only folder and installs updated ones in the
// user's writable folder, which starts without lang/: they go there and are read from there.
TEST(InstallLanguageFiles, APackageInstallsUpdatedFilesInTheWritableFolderAndReadsThem) {
    // Here the two folders differ. Files are installed under the writable one, and LanguageIniFile
    // prefers an installed copy there. It falls back to the resources folder for a language that
    // has no installed copy.
    TempDir writable, resources;
    std::filesystem::create_directories(resources.path() / "lang" / "English");
    std::filesystem::create_directories(resources.path() / "lang" / "简体中文");
    WriteFileBytes(writable.path() / "English.ini", "[main]\ncaption=new\n");
    InstallLanguageFiles(writable.path(), resources.path());
    auto installed = writable.path() / "lang" / "English" / "English.ini";
    EXPECT_EQ(ReadFileBytes(installed), "[main]\ncaption=new\n");
    EXPECT_EQ(LanguageIniFile(writable.path(), resources.path(), "English"), installed);
    EXPECT_EQ(LanguageIniFile(writable.path(), resources.path(), "简体中文"),
              resources.path() / "lang" / "简体中文" / "简体中文.ini");
}

}  // namespace
}  // namespace talvoro
