/*
 * Defines the shared state record. WithinInterval truncates elapsed time to whole seconds, so 10.9
 * s still passes a 10 s check.
 */
#include "protocol/client_state.h"

namespace talvoro {

ClientStateRecord ClientState;

bool WithinInterval(const MonotonicMoment& last, std::chrono::seconds interval) {
    if (!last) return false;
    const auto since = std::chrono::steady_clock::now() - *last;
    return std::chrono::duration_cast<std::chrono::seconds>(since) <= interval;
}

}  // namespace talvoro
