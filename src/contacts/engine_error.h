#pragma once

#include "contacts/database_statements.h"
#include "shell/message_box.h"

namespace talvoro {

// A failed statement ends the action with the engine's message in a message box; true
// when the statement succeeded and the action goes on.
inline bool Succeeded(const SqlOutcome& outcome) {
    if (!outcome.ok()) ShowMessage(outcome.error.text());
    return outcome.ok();
}

}  // namespace talvoro
