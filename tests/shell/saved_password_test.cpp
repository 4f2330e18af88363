// The saved password against a real Secret Service: a GNOME Keyring daemon on a private
// session bus that the test starts, and before it starts, no service at all. One process
// sees both, in that order, because a process keeps its first working bus connection.
#include "shell/saved_password.h"

#include <gtest/gtest.h>

#include <QTest>
#include <optional>

#include "platform/secret_store.h"
#include "platform/settings_file.h"
#include "support/private_keyring.h"
#include "shell/message_box.h"
#include "shell/settings.h"

namespace talvoro {
namespace {

const std::string kAccount = "80000001";
constexpr int kKeyringWaitMs = 20000;

std::string SettingsText() {
    return test::ReadFileBytes(SettingsFile::DefaultPath());
}

// Each waits on the window thread, its event loop turning, for the keyring thread's answer.
PasswordPlace Save(const std::string& name, const std::string& password) {
    std::optional<PasswordPlace> place;
    SavePassword(name, password, [&](PasswordPlace where) { place = where; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return place.has_value(); }, kKeyringWaitMs));
    return place.value_or(PasswordPlace::SettingsFile);
}

std::string LookUp(const std::string& name) {
    QObject receiver;
    std::optional<std::string> kept;
    LookUpSavedPassword(name, &receiver, [&](const std::string& password) { kept = password; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return kept.has_value(); }, kKeyringWaitMs));
    return kept.value_or("(no answer)");
}

TEST(SavedPasswordTest, KeptInTheKeyringWhenOneRunsElseInTheSettingsFile) {
    MessageBoxRecorder messages;
    // No service: the settings file keeps the password, and that is no news to the user.
    EXPECT_EQ(Save(kAccount, "first-secret"), PasswordPlace::SettingsFile);
    EXPECT_EQ(SavedPasswordPlace(), PasswordPlace::SettingsFile);
    EXPECT_NE(SettingsText().find("first-secret"), std::string::npos);
    EXPECT_EQ(FileSavedPassword(), "first-secret");
    EXPECT_EQ(LookUp(kAccount), "first-secret");
    EXPECT_TRUE(messages.shown().empty());

    if (!test::PrivateKeyring::Installed())
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    test::PrivateKeyring keyring(test::PrivateKeyring::Start::kUnlocked);
    ASSERT_TRUE(keyring.Use()) << "the private keyring did not answer";

    // Reading alone never moves the file's copy into the keyring: that may need a prompt.
    EXPECT_EQ(LookUp(kAccount), "first-secret");
    EXPECT_EQ(FileSavedPassword(), "first-secret");
    EXPECT_FALSE(keyring::LookupPassword(kAccount).found);

    EXPECT_EQ(Save(kAccount, "second-secret"), PasswordPlace::Keyring);
    EXPECT_EQ(SavedPasswordPlace(), PasswordPlace::Keyring);
    EXPECT_EQ(SettingsText().find("second-secret"), std::string::npos);
    EXPECT_EQ(LookUp(kAccount), "second-secret");
    EXPECT_EQ(LookUp("80000002"), "");

    // Saved to the file while the keyring was away: newer than the keyring's copy, which it
    // replaces when the password is saved again.
    WriteSetting("sipPassWord", "third-secret");
    EXPECT_EQ(LookUp(kAccount), "third-secret");
    EXPECT_EQ(Save(kAccount, "third-secret"), PasswordPlace::Keyring);
    EXPECT_EQ(keyring::LookupPassword(kAccount).password, "third-secret");
    EXPECT_EQ(SettingsText().find("third-secret"), std::string::npos);
    EXPECT_EQ(LookUp(kAccount), "third-secret");

    ForgetSavedPassword(kAccount);
    EXPECT_EQ(LookUp(kAccount), "");
    EXPECT_FALSE(keyring::LookupPassword(kAccount).found);
    EXPECT_TRUE(messages.shown().empty());
}

}  // namespace
}  // namespace talvoro
