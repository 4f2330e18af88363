#include "platform/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/folders.h"

namespace talvoro {
namespace {

struct Entry {
    std::string name;
    std::string value;
};

bool ValidName(std::string_view name) {
    return !name.empty() && name.find_first_of("=\n\r") == std::string_view::npos &&
           IsValidUtf8(name);
}

std::string Escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The entry of one line; nothing for a line that is not "Name=Value" with a known escape,
// valid UTF-8 and no NUL.
std::optional<Entry> ParseLine(std::string_view line) {
    if (!IsValidUtf8(line) || line.find('\0') != std::string_view::npos) return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    auto value = Unescape(line.substr(eq + 1));
    if (!value) return std::nullopt;
    return Entry{std::string(line.substr(0, eq)), std::move(*value)};
}

// Every good line of the file; a damaged line is skipped so that it costs only itself,
// and the next write leaves it out.
std::vector<Entry> Parse(std::string_view content) {
    std::vector<Entry> entries;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        if (auto entry = ParseLine(content.substr(pos, end - pos)))
            entries.push_back(std::move(*entry));
        pos = end + 1;
    }
    return entries;
}

// The file's entries; none for a missing file. A file that is there but cannot be read
// gives the reason instead: a write must not replace what it could not see.
struct Loaded {
    std::vector<Entry> entries;
    std::error_code failure;
};

std::error_code LastError() {
    return {errno, std::generic_category()};
}

Loaded Load(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {{}, errno == ENOENT ? std::error_code() : LastError()};
    std::string content;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n > 0) {
            content.append(buffer, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            const std::error_code failure = LastError();
            ::close(fd);
            return {{}, failure};
        }
    }
    ::close(fd);
    return {Parse(content), {}};
}

std::string Serialise(const std::vector<Entry>& entries) {
    std::string out;
    for (const auto& e : entries)
        out += e.name + "=" + Escape(e.value) + "\n";
    return out;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The writer's temporary files are "<file>.tmp-" and six characters of mkstemp, a name
// nothing else is expected to use.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporaryRandomLength = 6;

// Writes `data` to a temporary file beside `path` and renames it over `path`; on failure
// `path` keeps its old content and the result says why (a full disk among others).
std::error_code ReplaceAtomically(const std::filesystem::path& path, const std::string& data) {
    std::string tmpl = path.string() + std::string(kTemporaryMark) + "XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return LastError();
    std::error_code failure;
    if (::fchmod(fd, 0600) != 0 || !WriteAll(fd, data) || ::fsync(fd) != 0) failure = LastError();
    // A delayed write error (a full disk on a network file system) may come only at close.
    if (::close(fd) != 0 && !failure) failure = LastError();
    if (!failure && ::rename(tmpl.c_str(), path.c_str()) != 0) failure = LastError();
    if (failure) {
        ::unlink(tmpl.c_str());
        return failure;
    }
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// Temporary files of writers that were killed before their rename. Only called under the
// writer lock, when no other writer can be between mkstemp and rename.
void RemoveStaleTemporaries(const std::filesystem::path& path) {
    std::error_code ec;
    const std::string prefix = path.filename().string() + std::string(kTemporaryMark);
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + kTemporaryRandomLength && name.starts_with(prefix))
            std::filesystem::remove(entry.path(), ec);
    }
}

// Serialises writers of the same file (read, change, replace) across processes.
class WriterLock {
  public:
    explicit WriterLock(const std::filesystem::path& path)
        : fd_(::open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

  private:
    int fd_;
};

}  // namespace

std::filesystem::path SettingsFile::DefaultPath() {
    return UserConfigFolder() / "Talvoro" / "settings.conf";
}

std::string SettingsFile::Read(std::string_view name) const {
    for (auto& e : Load(path_).entries)
        if (EqualsIgnoringAsciiCase(e.name, name)) return std::move(e.value);
    return {};
}

std::vector<std::string> SettingsFile::Read(std::span<const std::string> names) const {
    const auto entries = Load(path_).entries;
    std::vector<std::string> values;
    for (const std::string& name : names) {
        auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
            return EqualsIgnoringAsciiCase(e.name, name);
        });
        values.push_back(found == entries.end() ? std::string() : found->value);
    }
    return values;
}

bool SettingsFile::Write(std::string_view name, std::string_view value,
                         std::error_code* failure) const {
    if (!ValidName(name) || value.find('\0') != std::string_view::npos) {
        if (failure) *failure = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // A value is UTF-8 inside the program; bytes that are not are taken as code page 936
    // rather than letting them make the whole file unreadable.
    std::string text = Utf8OrCp936ToUtf8(value);
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    WriterLock lock(path_);
    RemoveStaleTemporaries(path_);
    auto [entries, unreadable] = Load(path_);
    if (unreadable) {
        if (failure) *failure = unreadable;
        return false;
    }
    bool found = false;
    for (auto& e : entries) {
        if (EqualsIgnoringAsciiCase(e.name, name)) {
            e.value = std::move(text);
            found = true;
            break;
        }
    }
    if (!found) entries.push_back({std::string(name), std::move(text)});
    const std::error_code written = ReplaceAtomically(path_, Serialise(entries));
    if (failure) *failure = written;
    return !written;
}

}  // namespace talvoro
