#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// SHA-256 of files, through libcrypto opened at run time; shared by the client and the helper.
namespace talvoro {

// Closes the descriptor it holds (negative: none) when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Writes `text` to `file`, created anew (never through a symbolic link, readable by its owner
// only), and flushes it to the disk.
bool WriteFileDurably(const std::filesystem::path& file, const std::string& text);

// `size` bytes at `data` as lower-case hex digits.
std::string HexOf(const unsigned char* data, size_t size);

// The content of a regular file, read once; nullopt when it cannot be read, is a symbolic link
// or not a regular file.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file);

// SHA-256 of `bytes` as 64 lower-case hex digits; empty when libcrypto is missing.
std::string Sha256Hex(std::string_view bytes);

// SHA-256 of the regular file's content as 64 lower-case hex digits; nullopt when it cannot be
// read, is a symbolic link or not a regular file, or libcrypto is missing.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file);

}  // namespace talvoro
