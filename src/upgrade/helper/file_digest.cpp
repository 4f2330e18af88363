/*
 * Reads, writes and hashes files through plain POSIX descriptors, with SHA-256 taken from the
 * libcrypto functions that Crypto() exposes. Each reader opens with O_NOFOLLOW and then checks the
 * opened descriptor with fstat, so a symbolic link, folder or device is refused. Sha256OfFile
 * streams a file in 64 KiB blocks, while Sha256Hex hashes bytes already in memory.
 */
#include "upgrade/helper/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/crypto_library.h"

namespace talvoro {
namespace {

// Lets unique_ptr release a digest context through the same library that created it.
struct ContextFreer {
    void operator()(EVP_MD_CTX* context) const { Crypto()->EVP_MD_CTX_free(context); }
};

// Tests the descriptor already opened rather than the path, so the file checked is the file that
// is read.
bool IsRegularFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool WriteFileDurably(const std::filesystem::path& file, const std::string& text) {
    ::unlink(file.c_str());
    FileDescriptor fd(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        // A write returning 0 or -1 ends with false, and the partly written file stays.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    // True only once fsync has put the content on the disk.
    return ::fsync(fd.get()) == 0;
}

std::string HexOf(const unsigned char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        // Two digits per byte, high nibble first: 0xA5 gives "a5".
        hex.push_back(kDigits[data[i] >> 4]);
        hex.push_back(kDigits[data[i] & 15]);
    }
    return hex;
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file) {
    // O_NONBLOCK keeps open from waiting on a FIFO before the regular-file check rejects it.
    FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0 || !IsRegularFile(in.get())) return std::nullopt;
    std::string content;
    char buffer[1 << 12];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried; any other error drops what was read.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return content;
        content.append(buffer, static_cast<size_t>(n));
    }
}

std::string Sha256Hex(std::string_view bytes) {
    const CryptoLibrary* crypto = Crypto();
    // An empty result never equals a 64-digit hash.
    if (!crypto) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    crypto->EVP_Digest(bytes.data(), bytes.size(), digest, &size, crypto->EVP_sha256(), nullptr);
    return HexOf(digest, size);
}

std::optional<std::string> Sha256OfFile(const std::filesystem::path& file) {
    const CryptoLibrary* crypto = Crypto();
    if (!crypto) return std::nullopt;
    FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::unique_ptr<EVP_MD_CTX, ContextFreer> context(crypto->EVP_MD_CTX_new());
    // A file that will not open, is not regular, or a context that cannot be made or started all
    // give nullopt; the deleter frees the context.
    if (in.get() < 0 || !IsRegularFile(in.get()) || !context ||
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
    return HexOf(digest, size);
}

}  // namespace talvoro
