#pragma once

#include <filesystem>
#include <string>

namespace talvoro {

// Takes the single-instance lock `name` for the life of the process: an exclusive flock on
// "<name>.lock" in $XDG_RUNTIME_DIR, or in the temporary folder when that is not set.
// Returns false when another process holds it. The lock is never released explicitly; it
// goes with the process.
bool AcquireInstanceLock(const std::string& name);

// The local socket beside the lock "<name>.lock" through which a second start hands its
// request to the process holding the lock.
std::filesystem::path InstanceSocketPath(const std::string& name);

}  // namespace talvoro
