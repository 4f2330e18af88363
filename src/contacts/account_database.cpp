#include "contacts/account_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlError>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/folders.h"

namespace talvoro {
namespace {

constexpr const char* kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

QString NewConnectionName() {
    static std::atomic<int> counter{0};
    return QString("talvoro-account-%1").arg(counter++);
}

QString ToQString(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

// Flushes the file or folder at `path` to the disk.
bool Sync(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Account files hold contacts and call history: only their owner may read them.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A copy that takes longer than this is taken for one a killed run left behind.
constexpr std::chrono::minutes kAbandonedCopyAge{1};

// Removes the temporary copies of `file` that a run killed while copying left behind.
void RemoveAbandonedCopies(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".tmp-";
    const auto abandoned = std::filesystem::file_time_type::clock::now() - kAbandonedCopyAge;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec))
        if (entry.path().filename().string().starts_with(prefix) &&
            entry.last_write_time(ec) < abandoned)
            std::filesystem::remove(entry.path(), ec);
}

// Writes every byte of the file at `from` to `fd`; false on any read or write failure.
bool CopyBytes(const std::filesystem::path& from, int fd) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || !WriteAll(fd, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    return ok;
}

// Copies the template under a temporary name, flushes it and only then links it as `file`,
// which fails when `file` appeared meanwhile: a kill or a full disk during the copy never
// leaves a truncated account file, which would otherwise be kept for good. The copy is
// owner-only (mkstemp's 0600) before its first byte, whatever the template's mode.
void CopyTemplate(const std::filesystem::path& from, const std::filesystem::path& file) {
    RemoveAbandonedCopies(file);
    std::string temporary = file.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return;
    const bool copied = CopyBytes(from, fd) && ::fsync(fd) == 0;
    ::close(fd);
    if (copied && ::link(temporary.c_str(), file.c_str()) == 0)
        Sync(file.parent_path(), O_RDONLY | O_DIRECTORY);
    ::unlink(temporary.c_str());
}

// Whether no one but its owner may enter the folder or file at `path`.
bool OwnerOnly(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

// The data folder owner-only, made when missing; existing folders and files are tightened.
// Returns why the account's data would not be the owner's alone: a folder or file that
// others may enter and whose mode cannot be changed (another user's folder, a file system
// without modes); empty when all is well or the file is still to be made.
std::string TightenModes(const std::filesystem::path& folder, const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const auto& [path, mode] : {std::pair{folder, kFolderMode}, std::pair{file, kFileMode}}) {
        if (::chmod(path.c_str(), mode) == 0 || errno == ENOENT) continue;
        const std::string reason = std::strerror(errno);
        if (!OwnerOnly(path)) return path.string() + " cannot be made private: " + reason;
    }
    return {};
}

}  // namespace

QString DateTimeText(const QDateTime& moment) {
    return moment.toString(kDateTimeFormat);
}

QDateTime DateTimeFromText(const QString& text) {
    return QDateTime::fromString(text, kDateTimeFormat);
}

AccountDatabase::AccountDatabase()
    : AccountDatabase(WritableFolder() / "data", ResourceFolder() / "data" / "sys.mdb") {}

AccountDatabase::AccountDatabase(std::filesystem::path dataFolder)
    : AccountDatabase(dataFolder, dataFolder / "sys.mdb") {}

AccountDatabase::AccountDatabase(std::filesystem::path dataFolder,
                                 std::filesystem::path templateFile)
    : dataFolder_(std::move(dataFolder)),
      templateFile_(std::move(templateFile)),
      connectionName_(NewConnectionName()) {
    QSqlDatabase::addDatabase("QSQLITE", connectionName_);
}

AccountDatabase::~AccountDatabase() {
    QSqlDatabase::database(connectionName_, false).close();
    QSqlDatabase::removeDatabase(connectionName_);
}

bool AccountDatabase::OpenAccountDatabase(std::string_view account) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    db.close();
    file_.clear();
    problem_.clear();
    db.setDatabaseName({});
    if (!IsUsableAccountName(account)) return false;

    auto file = dataFolder_ / std::filesystem::path(std::u8string(account.begin(), account.end()));
    file += ".mdb";
    problem_ = QString::fromStdString(TightenModes(dataFolder_, file));
    if (!problem_.isEmpty()) return false;
    std::error_code ec;
    // A missing template leaves no file; the first statement then reports the engine's error.
    if (!std::filesystem::exists(file, ec)) CopyTemplate(TemplateFile(), file);

    file_ = file;
    // mode=rw: opening never creates a file, so a missing account file stays missing
    // instead of becoming an empty database that the template could never replace.
    db.setConnectOptions("QSQLITE_OPEN_URI");
    db.setDatabaseName(QUrl::fromLocalFile(ToQString(file_)).toString(QUrl::FullyEncoded) +
                       "?mode=rw");
    return true;
}

QSqlDatabase AccountDatabase::Connection() {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.isOpen() && !file_.empty()) db.open();
    return db;
}

}  // namespace talvoro
