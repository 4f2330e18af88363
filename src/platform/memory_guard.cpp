/*
 * Clears the dumpable flag unless built dumpable, then reads it back.
 */
#include "platform/memory_guard.h"

#include <sys/prctl.h>

namespace talvoro {

bool ForbidMemoryDumps() {
#ifndef TALVORO_DUMPABLE
    prctl(PR_SET_DUMPABLE, 0);
#endif
    return prctl(PR_GET_DUMPABLE) == 0;
}

}  // namespace talvoro
