/*
 * Scans the process's open descriptors in listing order and returns the first one the caller's
 * test accepts, or -1 when none does or the listing fails.
 */
#include "sipstack/own_sockets.h"

#include <dirent.h>

#include <cstdlib>

namespace sipstack {

int FindOwnSocket(const std::function<bool(int fd)>& matches) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips non-numeric entries such as "." and "..", and the descriptor that the listing
        // itself holds open.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(folder)) continue;
        if (matches(static_cast<int>(fd))) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(folder);
    return found;
}

}  // namespace sipstack
