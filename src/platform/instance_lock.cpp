/*
 * Places a per-user lock file and socket in the session's runtime folder, or in a private
 * temporary folder when the session names none. An exclusive flock is then taken on the file,
 * either at once or by waiting, and the descriptor is kept open for as long as the lock must last.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"

namespace talvoro {
namespace {

// $XDG_RUNTIME_DIR; empty when the session names none.
std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime ? runtime : "";
}

std::filesystem::path InstanceFolder() {
    const std::string runtime = RuntimeFolder();
    return runtime.empty() ? PrivateTempFolder() : std::filesystem::path(runtime);
}

// The lock file, never through a link, and only one of this user's; -1 with the reason in
// `problem` otherwise.
int OpenLockFile(const std::string& name, std::string& problem) {
    const auto folder = InstanceFolder();
    // Only the temporary fallback is checked for privacy; a runtime folder named by the session is
    // used as given.
    if (RuntimeFolder().empty() && !IsPrivateFolder(folder)) {
        problem = folder.string() + " is not a folder of this user's alone";
        return -1;
    }
    const auto path = folder / (name + ".lock");
    // O_NOFOLLOW refuses a link in place of the file, and O_CLOEXEC keeps the descriptor, and with
    // it the lock, out of programs this process starts.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = path.string() + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // An opened file that is not regular, or that belongs to another user, is closed and refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        problem = path.string() + " is not this user's own file";
        return -1;
    }
    return fd;
}

}  // namespace

InstanceLock AcquireInstanceLock(const std::string& name, std::string* problem) {
    std::string why;
    const int fd = OpenLockFile(name, why);
    if (fd < 0) {
        if (problem) *problem = why;
        return InstanceLock::kUnavailable;
    }
    // The non-blocking call fails at once while another process holds the lock, and any failure of
    // it counts as held elsewhere.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock::kTaken;  // fd stays open
    ::close(fd);
    return InstanceLock::kHeldElsewhere;
}

InstanceLockHold::InstanceLockHold(const std::string& name) {
    std::string unused;
    fd_ = OpenLockFile(name, unused);
    // Only a wait interrupted by a signal is retried.
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

InstanceLockHold::~InstanceLockHold() {
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path InstanceSocketPath(const std::string& name) {
    return InstanceFolder() / (name + ".socket");
}

}  // namespace talvoro
