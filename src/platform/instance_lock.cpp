#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talvoro {
namespace {

std::filesystem::path InstanceFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::filesystem::path(runtime)
                               : std::filesystem::temp_directory_path();
}

int OpenLockFile(const std::string& name) {
    auto path = InstanceFolder() / (name + ".lock");
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

bool AcquireInstanceLock(const std::string& name) {
    int fd = OpenLockFile(name);
    // Without a lock file there is no way to tell; running beats refusing to start.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // fd stays open: the lock lives on
    ::close(fd);
    return false;
}

InstanceLockHold::InstanceLockHold(const std::string& name) : fd_(OpenLockFile(name)) {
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
