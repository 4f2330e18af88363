#pragma once

#include <functional>

namespace sipstack {

// The first of this process's open file descriptors for which matches is true, or -1. The
// SIP library keeps its sockets to itself; this finds them by what they are.
int FindOwnSocket(const std::function<bool(int fd)>& matches);

}  // namespace sipstack
