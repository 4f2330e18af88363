#pragma once

#include <filesystem>
#include <string>

namespace talvoro {

enum class InstanceLock {
    kTaken,
    kHeldElsewhere,
    // No lock file could be had: the folder is not private or the file is not this user's.
    kUnavailable,
};

// Takes the single-instance lock `name` for the life of the process: an exclusive flock on
// "<name>.lock" in $XDG_RUNTIME_DIR, or in the user's private temporary folder when that is
// not set. `problem` says why it is unavailable. The lock is never released explicitly; it
// goes with the process.
InstanceLock AcquireInstanceLock(const std::string& name, std::string* problem = nullptr);

// The client's own lock: its second start hands over to the first, and the upgrade helper
// holds it while it replaces the client's files.
inline constexpr const char* kClientInstanceName = "Talvoro";

// Waits until no process holds the single-instance lock `name`, then holds it until the
// object goes. Without a lock file it holds nothing: no client runs without one either.
class InstanceLockHold {
  public:
    explicit InstanceLockHold(const std::string& name);
    ~InstanceLockHold();
    InstanceLockHold(const InstanceLockHold&) = delete;
    InstanceLockHold& operator=(const InstanceLockHold&) = delete;

  private:
    int fd_;
};

// The local socket beside the lock "<name>.lock" through which a second start hands its
// request to the process holding the lock.
std::filesystem::path InstanceSocketPath(const std::string& name);

}  // namespace talvoro
