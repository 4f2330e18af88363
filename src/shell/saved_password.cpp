#include "shell/saved_password.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/secret_store.h"
#include "protocol/client_state.h"
#include "protocol/language_names.h"
#include "shell/language.h"
#include "shell/message_box.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

constexpr const char* kPasswordSetting = "sipPassWord";

std::atomic<bool> gKeyringAnswered = false;
bool gRefusalTold = false;

std::string Label(const std::string& loginName) {
    return "Talvoro password of " + loginName;
}

// Runs keyring requests one after the other on a thread that lives as long as the process:
// a request waiting for the user's answer to a prompt holds no window, and a request never
// overtakes the one the user made before it.
class KeyringThread {
  public:
    static void Run(std::function<void()> request) {
        static KeyringThread* const thread = new KeyringThread;  // never joined: see above
        thread->Add(std::move(request));
    }

  private:
    KeyringThread() {
        std::thread([this] { Serve(); }).detach();
    }

    void Add(std::function<void()> request) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        added_.notify_one();
    }

    void Serve() {
        for (;;) {
            std::function<void()> request;
            {
                std::unique_lock lock(mutex_);
                added_.wait(lock, [this] { return !requests_.empty(); });
                request = std::move(requests_.front());
                requests_.pop_front();
            }
            request();
        }
    }

    std::mutex mutex_;
    std::condition_variable added_;
    std::deque<std::function<void()>> requests_;
};

// Runs answer on the window thread, unless receiver is gone by then.
void OnWindowThread(QObject* receiver, std::function<void()> answer) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver = QPointer<QObject>(receiver), answer = std::move(answer)] {
            if (receiver) answer();
        },
        Qt::QueuedConnection);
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
    KeyringThread::Run([loginName, receiver, answer = std::move(answer)] {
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
    KeyringThread::Run([loginName, password, done = std::move(done)] {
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
    if (!loginName.empty()) KeyringThread::Run([loginName] { keyring::ClearPassword(loginName); });
}

PasswordPlace SavedPasswordPlace() {
    return gKeyringAnswered ? PasswordPlace::Keyring : PasswordPlace::SettingsFile;
}

}  // namespace talvoro
