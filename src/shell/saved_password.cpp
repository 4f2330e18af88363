#include "shell/saved_password.h"

#include "platform/secret_store.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

constexpr const char* kPasswordSetting = "sipPassWord";

std::string Label(const std::string& loginName) {
    return "Talvoro password of " + loginName;
}

// Into the Secret Service, then out of the file; false when no service kept it.
bool MoveToKeyring(const std::string& loginName, const std::string& password) {
    if (!keyring::StorePassword(loginName, Label(loginName), password)) return false;
    if (!ReadSetting(kPasswordSetting).empty()) WriteSetting(kPasswordSetting, "");
    return true;
}

}  // namespace

// The file holds a password only when no keyring took it when it was saved, since a
// keyring that takes one empties the file: it is newer than any copy a keyring holds, and
// replaces that copy once a keyring answers.
std::string ReadSavedPassword(const std::string& loginName) {
    const std::string inFile = ReadSetting(kPasswordSetting);
    if (loginName.empty()) return inFile;
    if (!inFile.empty()) {
        MoveToKeyring(loginName, inFile);
        return inFile;
    }
    return keyring::LookupPassword(loginName).password;
}

PasswordPlace SavePassword(const std::string& loginName, const std::string& password) {
    if (!loginName.empty() && MoveToKeyring(loginName, password)) return PasswordPlace::Keyring;
    WriteSetting(kPasswordSetting, password);
    return PasswordPlace::SettingsFile;
}

void ForgetSavedPassword(const std::string& loginName) {
    if (!loginName.empty()) keyring::ClearPassword(loginName);
    WriteSetting(kPasswordSetting, "");
}

PasswordPlace SavedPasswordPlace() {
    return keyring::LookupPassword("").reachable ? PasswordPlace::Keyring
                                                 : PasswordPlace::SettingsFile;
}

}  // namespace talvoro
