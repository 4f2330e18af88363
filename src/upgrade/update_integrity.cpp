#include "upgrade/update_integrity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/ascii.h"
#include "platform/crypto_library.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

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

class FileHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

std::string ToHex(const unsigned char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[data[i] >> 4]);
        hex.push_back(kDigits[data[i] & 15]);
    }
    return hex;
}

Key ReadPrivateKey(const CryptoLibrary& crypto, std::string_view pem) {
    Bio bio(crypto.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Key key(crypto.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || crypto.EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

// A signature line: its place in the file, line end included, and its value.
struct SignatureLine {
    size_t begin = 0;
    size_t end = 0;
    std::string_view value;
};

// Every line of `bytes` that begins with "#sig=" (without regard to case).
std::vector<SignatureLine> SignatureLines(std::string_view bytes) {
    std::vector<SignatureLine> lines;
    for (size_t begin = 0; begin < bytes.size();) {
        size_t newline = bytes.find('\n', begin);
        size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        std::string_view line = bytes.substr(begin, end - begin);
        if (EqualsIgnoringAsciiCase(line.substr(0, kSignatureKey.size()), kSignatureKey)) {
            std::string_view value = line.substr(kSignatureKey.size());
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.remove_suffix(1);
            lines.push_back({begin, end, value});
        }
        begin = end;
    }
    return lines;
}

std::string WithoutLines(std::string_view bytes, const std::vector<SignatureLine>& lines) {
    std::string out;
    size_t from = 0;
    for (const auto& line : lines) {
        out.append(bytes.substr(from, line.begin - from));
        from = line.end;
    }
    out.append(bytes.substr(from));
    return out;
}

bool IsWebUrl(std::string_view url) {
    size_t separator = url.find("://");
    if (separator == std::string_view::npos) return true;  // fetched over http
    std::string_view scheme = url.substr(0, separator);
    return EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https");
}

bool SyncFile(const fs::path& path, int flags) {
    FileHandle file(::open(path.c_str(), flags | O_CLOEXEC));
    return file.get() >= 0 && ::fsync(file.get()) == 0;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    crypto->EVP_Digest(bytes.data(), bytes.size(), digest, &size, crypto->EVP_sha256(), nullptr);
    return ToHex(digest, size);
}

std::optional<std::string> Sha256OfFile(const fs::path& file) {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return std::nullopt;
    FileHandle in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    DigestContext context(crypto->EVP_MD_CTX_new());
    if (in.get() < 0 || !context ||
        !crypto->EVP_DigestInit_ex(context.get(), crypto->EVP_sha256(), nullptr))
        return std::nullopt;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        crypto->EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    crypto->EVP_DigestFinal_ex(context.get(), digest, &size);
    return ToHex(digest, size);
}

bool IsSha256Hex(std::string_view text) {
    return FromHex(text, 32).has_value();
}

bool VerifyInfoSignature(std::string_view fileBytes, std::string_view publicKeyHex) {
    const CryptoLibrary* crypto = Crypto();
    auto lines = SignatureLines(fileBytes);
    auto rawKey = FromHex(publicKeyHex, kPublicKeyBytes);
    if (!crypto || lines.size() != 1 || !rawKey) return false;
    auto signature = FromHex(lines[0].value, kSignatureBytes);
    if (!signature) return false;
    Key key(crypto->EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawKey->data(),
                                                rawKey->size()));
    DigestContext context(crypto->EVP_MD_CTX_new());
    if (!key || !context ||
        crypto->EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    std::string message = WithoutLines(fileBytes, lines);
    return crypto->EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                                    reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size()) == 1;
}

bool IsTrustworthyRelease(std::string_view fileBytes, const TUpdateInfo& info,
                          std::string_view publicKeyHex) {
    bool downloads = info.method != umRedirectToURL;
    for (const auto& file : info.files) {
        if (!IsWebUrl(file.url)) return false;
        if (!file.sha256.empty() && !IsSha256Hex(file.sha256)) return false;
        if (!publicKeyHex.empty() && downloads && file.sha256.empty()) return false;
    }
    return publicKeyHex.empty() || VerifyInfoSignature(fileBytes, publicKeyHex);
}

std::string GenerateSigningKey() {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return {};
    Key key(crypto->EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    Bio bio(crypto->BIO_new(crypto->BIO_s_mem()));
    if (!key || !bio ||
        !crypto->PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                          nullptr))
        return {};
    char* data = nullptr;
    long size = crypto->BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data);
    return std::string(data, static_cast<size_t>(size));
}

std::optional<std::string> PublicKeyHex(std::string_view privateKeyPem) {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return std::nullopt;
    Key key = ReadPrivateKey(*crypto, privateKeyPem);
    unsigned char raw[kPublicKeyBytes];
    size_t size = sizeof raw;
    if (!key || crypto->EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1)
        return std::nullopt;
    return ToHex(raw, size);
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
    std::string message = WithoutLines(fileBytes, SignatureLines(fileBytes));
    // The signature line goes on a line of its own at the end.
    if (!message.empty() && message.back() != '\n') message += "\r\n";
    unsigned char signature[kSignatureBytes];
    size_t size = sizeof signature;
    if (crypto->EVP_DigestSign(context.get(), signature, &size,
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) != 1)
        return std::nullopt;
    return message + std::string(kSignatureKey) + ToHex(signature, size) + "\r\n";
}

TCommitResult CommitDownload(const fs::path& part, const fs::path& final,
                             std::string_view expectedSha256) {
    std::error_code ec;
    if (!SyncFile(part, O_RDONLY)) {
        fs::remove(part, ec);
        return TCommitResult::Failed;
    }
    if (!expectedSha256.empty()) {
        auto actual = Sha256OfFile(part);
        if (!actual || !EqualsIgnoringAsciiCase(*actual, expectedSha256)) {
            fs::remove(part, ec);
            return actual ? TCommitResult::Mismatch : TCommitResult::Failed;
        }
    }
    if (::rename(part.c_str(), final.c_str()) != 0) {
        fs::remove(part, ec);
        return TCommitResult::Failed;
    }
    // The new name itself must survive a crash too.
    SyncFile(final.parent_path().empty() ? "." : final.parent_path(), O_RDONLY | O_DIRECTORY);
    return TCommitResult::Committed;
}

}  // namespace talvoro
