#pragma once

#include <string>

// Passwords in the desktop's Secret Service (the org.freedesktop.secrets service of GNOME
// Keyring, KWallet's bridge or KeePassXC) through libsecret, opened on first use: one item
// per account, found by the account's name. Every call reports whether a service answered,
// so that a caller can keep the password elsewhere when none runs.
namespace talvoro::keyring {

struct Lookup {
    bool reachable = false;  // a Secret Service answered
    bool found = false;      // it holds a password for the account
    std::string password;
};

// Stores `password` for `account` under `label`, replacing an earlier one; false when no
// service could keep it.
bool StorePassword(const std::string& account, const std::string& label,
                   const std::string& password);

Lookup LookupPassword(const std::string& account);

// Removes the account's password; false when no service answered.
bool ClearPassword(const std::string& account);

}  // namespace talvoro::keyring
