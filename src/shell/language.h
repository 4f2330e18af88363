#pragma once

#include <QIcon>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QPlainTextEdit;

// Language resources: the per-language ini file of captions and messages and the
// scrambled text files of the longer pages, all under <program folder>/lang/<language>/.
//
// Windows read their texts with LangText and tables of LangKey, always with literal section
// and key names: a test checks every such pair against the three shipped language files.
namespace talvoro {

struct LangKey {
    const char* section;
    const char* key;
};

std::filesystem::path LanguageFolder(std::string_view language);

// The stored language (setting `language`) as the name of its folder: the older spelling
// of Traditional Chinese becomes the current one, and an empty or unknown name Simplified
// Chinese, so that no setting opens a folder that is not there.
std::string StoredLanguage();

// The ini file of `language`: the updated one installed in `writable`'s lang/<language>/ when
// there is one, else the one shipped in `resources`' lang/<language>/.
std::filesystem::path LanguageIniFile(const std::filesystem::path& writable,
                                      const std::filesystem::path& resources,
                                      std::string_view language);

// The language's LanguageIniFile of the writable and the resource folder becomes
// ClientState.langFile; the previous reader is replaced. A missing file gives a reader whose
// every text is its default.
void OpenLanguageFile(std::string_view language);

// A text of the open language file; `fallback` when the file, section or key is missing.
QString LangText(std::string_view section, std::string_view key, std::string_view fallback = {});
QString LangText(const LangKey& key);

// Undoes the scrambling of the text files: each pair of hexadecimal digits is one byte,
// XORed with the 8-byte key in turn. An odd trailing character is ignored. Throws
// std::invalid_argument when a pair is not hexadecimal.
std::string DecodeLangText(std::string_view text);

// The inverse of DecodeLangText, in upper-case digits.
std::string EncodeLangText(std::string_view bytes);

// The text a page shows for the file <language><suffix> of the current language: the
// decoded text, or the raw content when it does not decode. Nothing when it cannot be read.
std::optional<QString> TryReadLangTextFile(std::string_view suffix);

// TryReadLangTextFile, or the empty text when the file cannot be read.
QString ReadLangTextFile(std::string_view suffix);

// Empties `memo` and fills it with ReadLangTextFile(suffix).
void LoadLangText(QPlainTextEdit* memo, std::string_view suffix);

// The account picture of the banner and the login window, lang/main.ico; also the
// program's icon.
QIcon AccountPicture();

// Moves an updated <folder>/<language>.ini into <folder>/lang/<language>/ unless a file is
// already installed there; the source is deleted either way. That folder is made when
// `resources` (which a package keeps apart, read-only) has the language. Never reports a
// failure.
void InstallLanguageFile(const std::filesystem::path& folder, std::string_view language,
                         const std::filesystem::path& resources);

// InstallLanguageFile for the three languages, Simplified Chinese first, in `folder` (the
// writable folder).
void InstallLanguageFiles(const std::filesystem::path& folder,
                          const std::filesystem::path& resources);

}  // namespace talvoro
