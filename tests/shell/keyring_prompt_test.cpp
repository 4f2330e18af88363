// Saving the password on a desktop where no keyring was ever set up: the keyring asks for a
// new keyring's password in a prompt window of its own (the real one, on a private X
// display, answered through xdotool as a user would). Its own process: the bus it talks to
// is another one than the other keyring tests'.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <optional>

#include "platform/secret_store.h"
#include "support/private_keyring.h"
#include "shell/message_box.h"
#include "shell/saved_password.h"

namespace talvoro {
namespace {

const std::string kAccount = "80000001";
constexpr int kPromptWaitMs = 20000;

// The keyring's prompt window on a display; the window's layout is the prompt's own: Cancel
// at the right of its bottom row, the password field first.
class Prompt {
  public:
    explicit Prompt(const std::string& display) : display_(display) {}

    bool Shown() { return !Run({"search", "--onlyvisible", "--class", "gcr-prompter"}).isEmpty(); }

    void Cancel() {
        const Geometry at = Place();
        Click(at.x + at.width - 136, at.y + at.height - 20);
    }

    // Chooses the new keyring's password: typed, confirmed, Enter.
    void Answer(const QString& password) {
        const Geometry at = Place();
        Click(at.x + at.width / 2, at.y + 84);
        Run({"type", "--delay", "10", password});
        Run({"key", "Tab"});
        Run({"type", "--delay", "10", password});
        Run({"key", "Return"});
    }

  private:
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };

    QString Run(const QStringList& arguments) {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display_));
        xdotool.setProcessEnvironment(environment);
        xdotool.start("xdotool", arguments);
        xdotool.waitForFinished(10000);
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }

    Geometry Place() {
        const QString window =
            Run({"search", "--onlyvisible", "--class", "gcr-prompter"}).section('\n', 0, 0);
        Geometry at;
        for (const QString& line : Run({"getwindowgeometry", "--shell", window}).split('\n')) {
            const int value = line.section('=', 1).toInt();
            if (line.startsWith("X=")) at.x = value;
            if (line.startsWith("Y=")) at.y = value;
            if (line.startsWith("WIDTH=")) at.width = value;
            if (line.startsWith("HEIGHT=")) at.height = value;
        }
        return at;
    }

    void Click(int x, int y) {
        Run({"mousemove", QString::number(x), QString::number(y), "click", "1"});
    }

    std::string display_;
};

bool Installed(const char* program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

TEST(KeyringPromptTest, WaitsBesideTheWindowAndACancelKeepsThePasswordInTheFile) {
    if (!test::PrivateKeyring::Installed() || !Installed("Xvfb") || !Installed("xdotool") ||
        !QFile::exists("/usr/libexec/gcr-prompter"))
        GTEST_SKIP() << "needs gnome-keyring, its prompter, Xvfb and xdotool";
    test::PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    test::PrivateKeyring keyring(test::PrivateKeyring::Start::kBlank, display.name());
    ASSERT_TRUE(keyring.Use()) << "the private keyring did not answer";
    MessageBoxRecorder messages;
    Prompt prompt(display.name());

    std::optional<PasswordPlace> place;
    auto save = [&](const std::string& password) {
        place.reset();
        SavePassword(kAccount, password, [&](PasswordPlace where) { place = where; });
        return QTest::qWaitFor([&] { return prompt.Shown(); }, kPromptWaitMs);
    };
    auto outcome = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return place.has_value(); }, kPromptWaitMs));
        return place.value_or(PasswordPlace::Keyring);
    };

    // Cancelled twice: the password stays in the file, and the user hears of it once.
    for (const char* password : {"first-secret", "second-secret"}) {
        SCOPED_TRACE(password);
        // The window thread is free while the prompt waits for the user.
        ASSERT_TRUE(save(password)) << "no prompt window";
        EXPECT_FALSE(place.has_value());
        EXPECT_EQ(FileSavedPassword(), password);
        prompt.Cancel();
        EXPECT_EQ(outcome(), PasswordPlace::SettingsFile);
        EXPECT_EQ(FileSavedPassword(), password);
        EXPECT_EQ(messages.shown().size(), 1u);
    }

    // Answered: the new keyring takes the password and the file's copy goes.
    ASSERT_TRUE(save("third-secret")) << "no prompt window";
    prompt.Answer("keyring-password");
    EXPECT_EQ(outcome(), PasswordPlace::Keyring);
    EXPECT_EQ(FileSavedPassword(), "");
    EXPECT_EQ(keyring::LookupPassword(kAccount).password, "third-secret");
    EXPECT_EQ(messages.shown().size(), 1u);
}

}  // namespace
}  // namespace talvoro
