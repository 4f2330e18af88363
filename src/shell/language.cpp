/*
 * Finds and reads the language resources. Each language has a folder lang/<language> holding
 * <language>.ini for short texts and <language><suffix> files for longer ones. The ini is taken
 * from the writable folder when a copy exists there, otherwise from the resource folder;
 * OpenLanguageFile stores it in ClientState.langFile, where LangText reads keys. Text files may be
 * stored as hexadecimal pairs masked with a repeating byte key, which DecodeLangText undoes and
 * EncodeLangText applies.
 */
#include "shell/language.h"

#include <QPlainTextEdit>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/codepage.h"
#include "platform/folders.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

constexpr std::array<unsigned char, 8> kScrambleKey = {0x5E, 0xC1, 0x37, 0x0D,
                                                       0x8A, 0xF2, 0x64, 0x1B};

// -1 marks a character that is not a hexadecimal digit, so the decoder can reject the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string FileName(std::string_view language, std::string_view suffix) {
    return std::string(language) + std::string(suffix);
}

}  // namespace

std::filesystem::path LanguageFolder(std::string_view language) {
    return ResourceFolder() / "lang" / std::string(language);
}

std::string StoredLanguage() {
    return std::string(LanguageName(LanguageOf(ReadSetting("language"))));
}

std::filesystem::path LanguageIniFile(const std::filesystem::path& writable,
                                      const std::filesystem::path& resources,
                                      std::string_view language) {
    auto relative =
        std::filesystem::path("lang") / std::string(language) / FileName(language, ".ini");
    std::error_code ec;
    // The writable copy wins. The error_code overload makes a missing or unreadable path count as
    // no file instead of throwing.
    if (std::filesystem::is_regular_file(writable / relative, ec)) return writable / relative;
    return resources / relative;
}

void OpenLanguageFile(std::string_view language) {
    ClientState.langFile = IniFile(LanguageIniFile(WritableFolder(), ResourceFolder(), language));
}

QString LangText(std::string_view section, std::string_view key, std::string_view fallback) {
    return QString::fromStdString(ClientState.langFile.ReadString(section, key, fallback));
}

QString LangText(const LangKey& key) {
    return LangText(key.section, key.key);
}

std::string DecodeLangText(std::string_view text) {
    std::string out;
    // Two digits give one byte.
    out.reserve(text.size() / 2);
    // A trailing odd character is ignored: a 5-character text decodes the pairs at 0 and 2 only.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            throw std::invalid_argument("not a hexadecimal pair at offset " + std::to_string(i));
        // The key index is the byte's index modulo 8, so the ninth byte reuses the key's first
        // byte.
        out += static_cast<char>((high << 4 | low) ^ kScrambleKey[(i / 2) % kScrambleKey.size()]);
    }
    return out;
}

std::string EncodeLangText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Uses the same key index as the decoder, so decoding an encoded text gives back the
        // bytes; the uppercase digits are read by the decoder, which takes either case.
        auto b = static_cast<unsigned char>(bytes[i]) ^ kScrambleKey[i % kScrambleKey.size()];
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::optional<QString> TryReadLangTextFile(std::string_view suffix) {
    const std::string& language = ClientState.language;
    std::ifstream in(LanguageFolder(language) / FileName(language, suffix), std::ios::binary);
    // A missing or unopenable file gives nullopt, which ReadLangTextFile turns into an empty text.
    if (!in) return std::nullopt;
    std::ostringstream raw;
    raw << in.rdbuf();
    std::string content = raw.str();
    // Trailing line breaks are not hexadecimal: a final "\r\n" would form a failing pair and send
    // the whole file to the plain-text branch.
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
        content.pop_back();
    // Decoding is tried first; any pair that is not hexadecimal makes the file count as plain
    // text, read as it is.
    try {
        return QString::fromStdString(Utf8OrCp936ToUtf8(DecodeLangText(content)));
    } catch (const std::invalid_argument&) {
        return QString::fromStdString(Utf8OrCp936ToUtf8(content));
    }
}

QString ReadLangTextFile(std::string_view suffix) {
    return TryReadLangTextFile(suffix).value_or(QString());
}

void LoadLangText(QPlainTextEdit* memo, std::string_view suffix) {
    // The memo is cleared before the text is set; a missing file leaves it empty.
    memo->clear();
    memo->setPlainText(ReadLangTextFile(suffix));
}

QIcon AccountPicture() {
    return QIcon(QString::fromStdString((ResourceFolder() / "lang" / "main.ico").string()));
}

void InstallLanguageFile(const std::filesystem::path& folder, std::string_view language,
                         const std::filesystem::path& resources) {
    std::error_code ec;
    auto source = folder / FileName(language, ".ini");
    // Without a file in `folder` for this language, nothing is created or removed.
    if (!std::filesystem::exists(source, ec)) return;
    auto languageFolder = std::filesystem::path("lang") / std::string(language);
    // The language subfolder is created only when the resources have one for this language;
    // otherwise the copy fails quietly through `ec`.
    if (std::filesystem::is_directory(resources / languageFolder, ec))
        std::filesystem::create_directories(folder / languageFolder, ec);
    auto target = folder / languageFolder / FileName(language, ".ini");
    // skip_existing: an installed file is never replaced; a missing folder fails quietly.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::skip_existing, ec);
    // The source is removed whether the copy succeeded, was skipped or failed.
    std::filesystem::remove(source, ec);
}

void InstallLanguageFiles(const std::filesystem::path& folder,
                          const std::filesystem::path& resources) {
    // Runs the install for each name in kLanguages.
    for (auto language : kLanguages)
        InstallLanguageFile(folder, language, resources);
}

}  // namespace talvoro
