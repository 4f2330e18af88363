#pragma once

#include <string>

// The password the user asked to keep ("保存密码"): in the desktop's Secret Service when one
// runs, the settings file (sipPassWord) then holding none; in the settings file, readable by
// its owner only, when none runs.
namespace talvoro {

enum class PasswordPlace { Keyring, SettingsFile };

// The kept password of `loginName`; empty when there is none. A password still in the
// settings file was saved while no Secret Service answered: it wins over the service's
// older copy and replaces it the first time one answers.
std::string ReadSavedPassword(const std::string& loginName);

// Keeps `password` for `loginName`; says where it went.
PasswordPlace SavePassword(const std::string& loginName, const std::string& password);

// Removes the kept password of `loginName` from the Secret Service and the settings file.
void ForgetSavedPassword(const std::string& loginName);

// Where a password saved now would be kept.
PasswordPlace SavedPasswordPlace();

}  // namespace talvoro
