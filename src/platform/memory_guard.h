#pragma once

namespace talvoro {

// Marks the process not dumpable: a crash writes no core file, and other processes of the
// same user can neither attach a debugger nor read its memory, which holds the account
// password and card numbers. A build configured with -DTALVORO_DUMPABLE=ON leaves the
// process dumpable for debugging. Returns whether the process ends up not dumpable.
bool ForbidMemoryDumps();

}  // namespace talvoro
