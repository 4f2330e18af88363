#pragma once

#include <string>

// The sign-in request shared by the login window and the silent start-up sign-in.
namespace talvoro {

// Empties the answer fields of ClientState, sends the login command and, on success, fills
// ClientState.account, sipServer (the fallback SIP server when the answer has none),
// userType and boundMobile. An account name that cannot name the account's files (empty,
// ".", ".." or holding a path separator) fails the sign-in. Returns the result message.
std::string SignIn(const std::string& loginName, const std::string& password);

}  // namespace talvoro
