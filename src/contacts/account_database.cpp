#include "contacts/account_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSqlError>
#include <QUrl>
#include <atomic>
#include <chrono>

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

// Copies the template under a temporary name, flushes it and only then links it as `file`,
// which fails when `file` appeared meanwhile: a kill or a full disk during the copy never
// leaves a truncated account file, which would otherwise be kept for good.
void CopyTemplate(const std::filesystem::path& from, const std::filesystem::path& file) {
    RemoveAbandonedCopies(file);
    std::string temporary = file.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return;
    ::close(fd);
    std::error_code ec;
    if (std::filesystem::copy_file(from, temporary,
                                   std::filesystem::copy_options::overwrite_existing, ec) &&
        Sync(temporary, O_RDONLY) && ::link(temporary.c_str(), file.c_str()) == 0)
        Sync(file.parent_path(), O_RDONLY | O_DIRECTORY);
    ::unlink(temporary.c_str());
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
    db.setDatabaseName({});
    if (!IsUsableAccountName(account)) return false;

    auto file = dataFolder_ / std::filesystem::path(std::u8string(account.begin(), account.end()));
    file += ".mdb";
    std::error_code ec;
    std::filesystem::create_directories(dataFolder_, ec);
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
