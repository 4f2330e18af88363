#include "shell/saved_password.h"

#include <QCoreApplication>
#include <atomic>

#include "platform/secret_store.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/request_thread.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

constexpr const char* kPasswordSetting = "sipPassWord";

std::atomic<bool> gKeyringAnswered = false;
bool gRefusalTold = false;

std::string Label(const std::string& loginName) {
    return "Talvoro password of " + loginName;
}

// Keyring requests: one waiting for the user's answer to a prompt holds no window.
void OnKeyringThread(std::function<void()> request) {
    static RequestThread* const thread = new RequestThread;
    thread->Add(std::move(request));
}

QString KeptInFileText() {
    switch (LanguageOf(ClientState.language)) {
        case Language::English:
            return "The desktop's keyring did not take the password: it stays in the settings "
                   "file, readable only by you.";
        case Language::TraditionalChinese:
            return "桌面的金鑰圈未接受密碼：密碼仍保存在設定檔中，只有您可以讀取。";
        case Language::SimplifiedChinese:
            break;
    }
    return "桌面的密钥环未接受密码：密码仍保存在设置文件中，只有您可以读取。";
}

// A keyring that answers and still does not keep the password (its prompt cancelled or
// failed) is named once per run; without any keyring the file is simply where it lives.
void TellKeptInFile() {
    if (gRefusalTold) return;
    gRefusalTold = true;
    ShowMessage(KeptInFileText());
}

}  // namespace

std::string FileSavedPassword() {
    return ReadSetting(kPasswordSetting);
}

// The file holds a password only when no keyring took it when it was saved, since a
// keyring that takes one empties the file: it is newer than any copy a keyring holds, and
// replaces that copy when the password is saved again.
void LookUpSavedPassword(const std::string& loginName, QObject* receiver,
                         std::function<void(const std::string&)> answer) {
    if (std::string inFile = FileSavedPassword(); !inFile.empty() || loginName.empty()) {
        OnWindowThread(
            receiver, [answer = std::move(answer), inFile = std::move(inFile)] { answer(inFile); });
        return;
    }
    OnKeyringThread(
        [loginName, receiver = QPointer<QObject>(receiver), answer = std::move(answer)] {
            const keyring::Lookup kept = keyring::LookupPassword(loginName);
            if (kept.reachable) gKeyringAnswered = true;
            OnWindowThread(receiver, [answer, password = kept.password] { answer(password); });
        });
}

void SavePassword(const std::string& loginName, const std::string& password,
                  std::function<void(PasswordPlace)> done) {
    WriteSetting(kPasswordSetting, password);
    if (loginName.empty()) {
        if (done) done(PasswordPlace::SettingsFile);
        return;
    }
    OnKeyringThread([loginName, password, done = std::move(done)] {
        const bool stored = keyring::StorePassword(loginName, Label(loginName), password);
        const bool answered = stored || keyring::LookupPassword("").reachable;
        if (answered) gKeyringAnswered = true;
        OnWindowThread(QCoreApplication::instance(), [stored, answered, password, done] {
            // A newer password saved meanwhile is not the one the keyring took.
            if (stored && FileSavedPassword() == password) WriteSetting(kPasswordSetting, "");
            if (!stored && answered) TellKeptInFile();
            if (done) done(stored ? PasswordPlace::Keyring : PasswordPlace::SettingsFile);
        });
    });
}

void ForgetSavedPassword(const std::string& loginName) {
    WriteSetting(kPasswordSetting, "");
    if (!loginName.empty()) OnKeyringThread([loginName] { keyring::ClearPassword(loginName); });
}

PasswordPlace SavedPasswordPlace() {
    return gKeyringAnswered ? PasswordPlace::Keyring : PasswordPlace::SettingsFile;
}

}  // namespace talvoro
