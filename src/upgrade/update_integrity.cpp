/*
 * Checks and makes the signatures and checksums that guard an update, using a libcrypto reached
 * through Crypto(), which yields null when the library is absent. Line positions from LineStarts
 * drive both sides: SignedPart and SignInfoFile agree that a signature covers every byte before
 * the start of the last line, so a file written by SignInfoFile verifies in VerifyInfoSignature
 * byte for byte. ReadInfoFile chains verification, decoding, parsing and the release rules into
 * one trust verdict. CommitDownload moves a finished download into place only after it is flushed
 * and its checksum matches.
 */
#include "upgrade/update_integrity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/crypto_library.h"
#include "upgrade/public_key.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

// Ed25519 sizes of a raw public key and of a signature, so 64 and 128 hex digits.
constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
constexpr std::string_view kSignatureKey = "#sig=";

// Only what libcrypto made is freed, so the library is open by then.
struct Freer {
    void operator()(EVP_PKEY* key) const { Crypto()->EVP_PKEY_free(key); }
    void operator()(EVP_MD_CTX* context) const { Crypto()->EVP_MD_CTX_free(context); }
    void operator()(BIO* bio) const { Crypto()->BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer>;
using Bio = std::unique_ptr<BIO, Freer>;

// -1 marks a character that is not a hex digit in either case, and FromHex rejects the whole text
// on it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs exactly 2 * bytes digits, high nibble first: "0aFF" with bytes 2 gives {10, 255}, while
// one digit more or less, or any non-hex character, gives nullopt.
std::optional<std::vector<unsigned char>> FromHex(std::string_view hex, size_t bytes) {
    if (hex.size() != 2 * bytes) return std::nullopt;
    std::vector<unsigned char> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        int hi = HexDigit(hex[2 * i]);
        int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return out;
}

// Null when the PEM does not parse or holds a key of another type, so callers only test for null
// before signing or reading the public key.
Key ReadPrivateKey(const CryptoLibrary& crypto, std::string_view pem) {
    Bio bio(crypto.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Key key(crypto.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || crypto.EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

// Only the line's first five characters are compared, case ignored, so "#SIG=" counts too and
// anything may follow it.
bool IsSignatureLine(std::string_view line) {
    return EqualsIgnoringAsciiCase(line.substr(0, kSignatureKey.size()), kSignatureKey);
}

// Where each line of `bytes` begins.
std::vector<size_t> LineStarts(std::string_view bytes) {
    // Example: "a\nb" gives {0, 2} and "a\n" gives {0}, because a final newline opens no empty
    // line; empty input gives no lines, which EndsWithSignature treats as unsigned.
    std::vector<size_t> starts;
    for (size_t begin = 0; begin < bytes.size();) {
        starts.push_back(begin);
        size_t newline = bytes.find('\n', begin);
        begin = newline == std::string_view::npos ? bytes.size() : newline + 1;
    }
    return starts;
}

// The position of the first signature line other than the last line; npos when there is none.
size_t MisplacedSignatureLine(std::string_view bytes, const std::vector<size_t>& starts) {
    // The last line is left out (i + 1 < size), so only signature lines above it are reported.
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        if (IsSignatureLine(bytes.substr(starts[i]))) return starts[i];
    return std::string_view::npos;
}

// Whether the file's last line is a signature line.
bool EndsWithSignature(std::string_view bytes, const std::vector<size_t>& starts) {
    return !starts.empty() && IsSignatureLine(bytes.substr(starts.back()));
}

// The hex digits of a signature line, without its line end.
std::string_view SignatureValue(std::string_view line) {
    // Trailing CR and LF are dropped in any mix, so "#sig=<hex>\r\n" and "#sig=<hex>" give the
    // same digits.
    std::string_view value = line.substr(kSignatureKey.size());
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.remove_suffix(1);
    return value;
}

bool IsWebUrl(std::string_view url) {
    size_t separator = url.find("://");
    if (separator == std::string_view::npos) return true;  // fetched over http
    std::string_view scheme = url.substr(0, separator);
    return EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https");
}

// False when the path cannot be opened or the flush fails; directories are opened with O_DIRECTORY
// so that their entries can be flushed as well.
bool SyncFile(const fs::path& path, int flags) {
    FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC));
    return file.get() >= 0 && ::fsync(file.get()) == 0;
}

// Why the release breaks a rule: a URL that is not http or https, a malformed checksum, or,
// in a signed release that is downloaded, a file without its checksum; empty when none.
std::string ReleaseProblem(const TUpdateInfo& info, bool signedRelease) {
    // A redirect only opens a page, so its files need no checksums even when the file is signed.
    bool downloads = info.method != umRedirectToURL;
    // Files are checked in queue order, and the first problem found is the one reported.
    for (const auto& file : info.files) {
        if (!IsWebUrl(file.url)) return file.url + " is not an http or https address";
        if (!file.sha256.empty() && !IsSha256Hex(file.sha256))
            return "the checksum of " + file.url + " is not 64 hex digits";
        if (signedRelease && downloads && file.sha256.empty()) return file.url + " has no checksum";
    }
    return {};
}

// The moment an "#expires=" value names; nullopt when it is not a date or a date and time.
std::optional<QDateTime> ExpiryTime(std::string_view expires) {
    // A ten-character text is taken as a bare yyyy-mm-dd that starts at UTC midnight; anything
    // longer goes through the full ISO parser.
    QString text = QString::fromUtf8(expires.data(), static_cast<qsizetype>(expires.size()));
    QDateTime from;
    if (text.size() == 10) {
        from = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0), Qt::UTC);
    } else {
        from = QDateTime::fromString(text, Qt::ISODate);
        // An ISO time without an offset parses as local time; it is re-labelled UTC without
        // shifting its clock value.
        if (from.timeSpec() == Qt::LocalTime) from.setTimeSpec(Qt::UTC);
    }
    if (!from.isValid()) return std::nullopt;
    return from;
}

}  // namespace

bool IsSignableText(std::string_view bytes) {
    // A leading UTF-8 byte-order mark is skipped before the checks, so it is allowed, while other
    // byte-order marks and NUL bytes are not.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return IsValidUtf8(bytes) && bytes.find('\0') == std::string_view::npos &&
           bytes.substr(0, 2) != "\xFF\xFE" && bytes.substr(0, 2) != "\xFE\xFF";
}

bool IsSha256Hex(std::string_view text) {
    return FromHex(text, 32).has_value();
}

std::string SigningProblem(std::string_view fileBytes) {
    if (!IsSignableText(fileBytes))
        return "not ASCII or UTF-8 text (a byte-order mark other than UTF-8's, or NUL bytes)";
    std::vector<size_t> starts = LineStarts(fileBytes);
    if (MisplacedSignatureLine(fileBytes, starts) != std::string_view::npos)
        return "a \"#sig=\" line that is not the last line";
    return {};
}

std::optional<std::string_view> SignedPart(std::string_view fileBytes) {
    std::vector<size_t> starts = LineStarts(fileBytes);
    if (!IsSignableText(fileBytes) || !EndsWithSignature(fileBytes, starts) ||
        MisplacedSignatureLine(fileBytes, starts) != std::string_view::npos)
        return std::nullopt;
    // The signed part ends where the last line starts, so it includes the line end just before
    // "#sig=".
    return fileBytes.substr(0, starts.back());
}

bool VerifyInfoSignature(std::string_view fileBytes, std::string_view publicKeyHex) {
    const CryptoLibrary* crypto = Crypto();
    auto signedPart = SignedPart(fileBytes);
    // A missing library, a badly laid out file or an unusable key each fails verification before
    // any cryptography runs.
    if (!crypto || !signedPart || !IsUsablePublicKey(publicKeyHex)) return false;
    auto rawKey = FromHex(publicKeyHex, kPublicKeyBytes);
    // The bytes from the end of the signed part onward are exactly the last line.
    auto signature = FromHex(SignatureValue(fileBytes.substr(signedPart->size())), kSignatureBytes);
    if (!signature) return false;
    Key key(crypto->EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawKey->data(),
                                                rawKey->size()));
    DigestContext context(crypto->EVP_MD_CTX_new());
    if (!key || !context ||
        crypto->EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 hashes the message itself, so the digest and engine are null and the one-shot
    // EVP_DigestVerify runs over the signed bytes.
    return crypto->EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                                    reinterpret_cast<const unsigned char*>(signedPart->data()),
                                    signedPart->size()) == 1;
}

std::string SignedReleaseProblem(const TUpdateInfo& info, const QDateTime& nowUtc) {
    // Release rules come first, with checksums required, then the expiry; a missing, unreadable or
    // passed expiry each gets its own reason.
    if (std::string problem = ReleaseProblem(info, true); !problem.empty()) return problem;
    if (info.expires.empty()) return "no #expires";
    auto expiry = ExpiryTime(info.expires);
    if (!expiry) return "#expires=" + info.expires + " is not a date or a date and time";
    // The comparison is >=, so a file is already stale at the exact moment it names.
    if (nowUtc >= *expiry) return "#expires=" + info.expires + " has passed";
    return {};
}

std::string DefaultExpiry(const QDateTime& nowUtc) {
    return nowUtc.addDays(kDefaultValidDays).toString(Qt::ISODate).toStdString();
}

TCheckedInfo ReadInfoFile(std::string_view fileBytes, std::string_view publicKeyHex,
                          const QDateTime& nowUtc) {
    TCheckedInfo checked;
    // No built-in key: the whole file, any "#sig=" line included, is decoded and parsed, and only
    // the URL and checksum rules decide.
    if (publicKeyHex.empty()) {
        checked.info = ParseUpdateInfo(DecodeInfoText(fileBytes));
        checked.trust = ReleaseProblem(checked.info, false).empty() ? TInfoTrust::Unsigned
                                                                    : TInfoTrust::Refused;
    } else if (!Crypto()) {
        checked.trust = TInfoTrust::Unchecked;
    } else if (VerifyInfoSignature(fileBytes, publicKeyHex)) {
        checked.info = ParseUpdateInfo(DecodeInfoText(*SignedPart(fileBytes)));
        checked.trust = SignedReleaseProblem(checked.info, nowUtc).empty() ? TInfoTrust::Signed
                                                                           : TInfoTrust::Refused;
    }
    // A failed verification leaves trust at its default Refused; Refused and Unchecked results
    // both carry an empty release, so callers get nothing to act on.
    if (checked.trust == TInfoTrust::Refused || checked.trust == TInfoTrust::Unchecked)
        checked.info = {};
    return checked;
}

std::string GenerateSigningKey() {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return {};
    // The PEM is written without a cipher or passphrase, and any failure gives an empty string.
    Key key(crypto->EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    Bio bio(crypto->BIO_new(crypto->BIO_s_mem()));
    if (!key || !bio ||
        !crypto->PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                          nullptr))
        return {};
    char* data = nullptr;
    // BIO_CTRL_INFO on a memory BIO points data at its contents and returns their length.
    long size = crypto->BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data);
    return std::string(data, static_cast<size_t>(size));
}

std::optional<std::string> PublicKeyHex(std::string_view privateKeyPem) {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return std::nullopt;
    Key key = ReadPrivateKey(*crypto, privateKeyPem);
    unsigned char raw[kPublicKeyBytes];
    // size starts at the buffer's capacity and is set to the key's actual length by the call.
    size_t size = sizeof raw;
    if (!key || crypto->EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1)
        return std::nullopt;
    return HexOf(raw, size);
}

std::optional<std::string> SignInfoFile(std::string_view fileBytes,
                                        std::string_view privateKeyPem) {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return std::nullopt;
    Key key = ReadPrivateKey(*crypto, privateKeyPem);
    DigestContext context(crypto->EVP_MD_CTX_new());
    if (!key || !context ||
        crypto->EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::nullopt;
    // The key is loaded first, so a bad key and unsignable text both give nullopt, with no reason
    // attached.
    if (!SigningProblem(fileBytes).empty()) return std::nullopt;
    std::vector<size_t> starts = LineStarts(fileBytes);
    // An existing last signature line is dropped, so signing again replaces it instead of adding a
    // second one.
    std::string message(EndsWithSignature(fileBytes, starts) ? fileBytes.substr(0, starts.back())
                                                             : fileBytes);
    // The signature line goes on a line of its own at the end.
    if (!message.empty() && message.back() != '\n') message += "\r\n";
    unsigned char signature[kSignatureBytes];
    size_t size = sizeof signature;
    if (crypto->EVP_DigestSign(context.get(), signature, &size,
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) != 1)
        return std::nullopt;
    // The result is the signed message followed by the signature line, so SignedPart of it is the
    // message byte for byte: "a" is signed as "a\r\n", then "#sig=" and 128 digits.
    return message + std::string(kSignatureKey) + HexOf(signature, size) + "\r\n";
}

TCommitResult CommitDownload(const fs::path& part, const fs::path& final,
                             std::string_view expectedSha256) {
    std::error_code ec;
    // The part file is flushed first, so the checksum and the rename both refer to data already on
    // disk.
    if (!SyncFile(part, O_RDONLY)) {
        fs::remove(part, ec);
        return TCommitResult::Failed;
    }
    if (!expectedSha256.empty()) {
        auto actual = Sha256OfFile(part);
        // Hex case is ignored; a hash that cannot be computed gives Failed, a computed one that
        // differs gives Mismatch, and in both cases the part file is removed.
        if (!actual || !EqualsIgnoringAsciiCase(*actual, expectedSha256)) {
            fs::remove(part, ec);
            return actual ? TCommitResult::Mismatch : TCommitResult::Failed;
        }
    }
    // rename replaces final in one step, so final holds either its old content or the whole
    // checked file.
    if (::rename(part.c_str(), final.c_str()) != 0) {
        fs::remove(part, ec);
        return TCommitResult::Failed;
    }
    // The new name itself must survive a crash too.
    SyncFile(final.parent_path().empty() ? "." : final.parent_path(), O_RDONLY | O_DIRECTORY);
    // The directory flush's result is not looked at; once renamed, the file counts as committed.
    return TCommitResult::Committed;
}

}  // namespace talvoro
