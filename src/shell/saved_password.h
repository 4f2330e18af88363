#pragma once

#include <QObject>
#include <functional>
#include <string>

// The password the user asked to keep ("保存密码"): in the desktop's Secret Service when one
// runs, the settings file (sipPassWord) then holding none; in the settings file, readable by
// its owner only, when none runs. The keyring may wait for the user (to unlock it, or to
// make one on a desktop that has none yet), so it is asked only on a thread of its own, one
// request after the other, and never before the caller's window is up; the settings file is
// read and written at once.
namespace talvoro {

enum class PasswordPlace { Keyring, SettingsFile };

// The copy in the settings file; empty when there is none.
std::string FileSavedPassword();

// The kept password of `loginName`: the settings file's copy when it holds one (saved while
// no keyring took it, so newer than the keyring's), else the keyring's. `answer` runs on the
// window thread with it, or with "" when there is none, unless `receiver` is gone by then.
void LookUpSavedPassword(const std::string& loginName, QObject* receiver,
                         std::function<void(const std::string&)> answer);

// Keeps `password` for `loginName`: in the settings file at once, then in the keyring, which
// may prompt; once the keyring has it the file's copy is dropped. When the keyring refuses
// (the prompt cancelled, no keyring at all after one answered before) the password stays in
// the file and the user is told so, once per run. `done`, when given, hears where it went.
void SavePassword(const std::string& loginName, const std::string& password,
                  std::function<void(PasswordPlace)> done = {});

// Removes the kept password of `loginName` from the settings file, and from the keyring in
// the background.
void ForgetSavedPassword(const std::string& loginName);

// Where a password saved now would be kept, as far as the keyring has said so far: the
// settings file until one has answered.
PasswordPlace SavedPasswordPlace();

}  // namespace talvoro
