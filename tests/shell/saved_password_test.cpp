// The saved password against a real Secret Service: a GNOME Keyring daemon on a private
// session bus that the test starts, and before it starts, no service at all. One process
// sees both, in that order, because a process keeps its first working bus connection.
#include "shell/saved_password.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/secret_store.h"
#include "platform/settings_file.h"
#include "shell/settings.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

const std::string kAccount = "80000001";

// A session bus of the test's own, with nothing to start on demand, and an unlocked login
// keyring served on it from a folder of the test.
class PrivateKeyring {
  public:
    PrivateKeyring() {
        const QString folder = QString::fromStdString(dir_.path().string());
        test::WriteFileBytes(
            dir_.path() / "bus.conf",
            "<busconfig><type>session</type><listen>unix:tmpdir=" + dir_.path().string() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                "</busconfig>");
        bus_.start("dbus-daemon",
                   {"--nofork", "--print-address=1", "--config-file=" + folder + "/bus.conf"});
        if (!bus_.waitForReadyRead(10000)) return;
        address_ = bus_.readLine().trimmed().toStdString();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address_));
        environment.insert("HOME", folder);
        environment.insert("XDG_DATA_HOME", folder + "/data");
        environment.insert("XDG_RUNTIME_DIR", folder);
        keyring_.setProcessEnvironment(environment);
        keyring_.setProcessChannelMode(QProcess::ForwardedChannels);
        keyring_.start("gnome-keyring-daemon",
                       {"--foreground", "--components=secrets", "--unlock"});
        if (!keyring_.waitForStarted(10000)) return;
        keyring_.write("unlock");  // the login keyring's password, up to the end of input
        keyring_.waitForBytesWritten(5000);
        keyring_.closeWriteChannel();
    }
    ~PrivateKeyring() {
        for (QProcess* process : {&keyring_, &bus_}) {
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
            process->waitForFinished(5000);
        }
    }
    // Points this process at the bus and waits for the keyring to answer there.
    bool Use() {
        if (address_.empty()) return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (keyring::LookupPassword("probe").reachable) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

  private:
    test::TempDir dir_;
    QProcess bus_;
    QProcess keyring_;
    std::string address_;
};

bool Installed(const char* program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

std::string SettingsText() {
    return test::ReadFileBytes(SettingsFile::DefaultPath());
}

TEST(SavedPasswordTest, KeptInTheKeyringWhenOneRunsElseInTheSettingsFile) {
    // No service: the settings file keeps the password.
    EXPECT_EQ(SavedPasswordPlace(), PasswordPlace::SettingsFile);
    EXPECT_EQ(SavePassword(kAccount, "first-secret"), PasswordPlace::SettingsFile);
    EXPECT_NE(SettingsText().find("first-secret"), std::string::npos);
    EXPECT_EQ(ReadSavedPassword(kAccount), "first-secret");

    if (!Installed("dbus-daemon") || !Installed("gnome-keyring-daemon"))
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.Use()) << "the private keyring did not answer";
    EXPECT_EQ(SavedPasswordPlace(), PasswordPlace::Keyring);

    // The first read that finds a service moves the password out of the file.
    EXPECT_EQ(ReadSavedPassword(kAccount), "first-secret");
    EXPECT_EQ(SettingsText().find("first-secret"), std::string::npos);
    EXPECT_EQ(keyring::LookupPassword(kAccount).password, "first-secret");

    EXPECT_EQ(SavePassword(kAccount, "second-secret"), PasswordPlace::Keyring);
    EXPECT_EQ(SettingsText().find("second-secret"), std::string::npos);
    EXPECT_EQ(ReadSavedPassword(kAccount), "second-secret");
    EXPECT_EQ(ReadSavedPassword("80000002"), "");

    // Saved to the file while the keyring was away: newer than the keyring's copy, which
    // it replaces.
    WriteSetting("sipPassWord", "third-secret");
    EXPECT_EQ(ReadSavedPassword(kAccount), "third-secret");
    EXPECT_EQ(keyring::LookupPassword(kAccount).password, "third-secret");
    EXPECT_EQ(SettingsText().find("third-secret"), std::string::npos);
    EXPECT_EQ(ReadSavedPassword(kAccount), "third-secret");

    ForgetSavedPassword(kAccount);
    EXPECT_FALSE(keyring::LookupPassword(kAccount).found);
    EXPECT_EQ(ReadSavedPassword(kAccount), "");
}

}  // namespace
}  // namespace talvoro
