#pragma once

#include <linphone/core.h>

#include <string>

#include "sipstack/nat_policy.h"

// The authentication data the core answers challenges with. The core keeps every entry it
// is given, so each one here takes the place of the entry it had before rather than piling
// up beside it at every registration attempt.
namespace sipstack {

// The account's password for its SIP domain. Per domain: an account being replaced
// unregisters with a challenge of its own, which must find its own credentials; the realm it
// fills in would make a shared entry fail the new server's challenge.
void SetAccountCredentials(LinphoneCore* core, const std::string& user, const std::string& password,
                           const std::string& domain);

// The TURN relay's user and password, with no domain, which the core looks up when the relay
// challenges a call's allocation.
void SetTurnCredentials(LinphoneCore* core, const NatSettings& nat);

}  // namespace sipstack
