#include "protocol/client_state.h"

namespace talvoro {

ClientStateRecord ClientState;

}  // namespace talvoro
