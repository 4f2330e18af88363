// The login window with the password kept in the keyring alone: a private GNOME Keyring on
// a session bus of the test's own (its own process: a process keeps the first bus it talks
// to) and the local platform.
#include <gtest/gtest.h>

#include <QTest>

#include "account/login_window.h"
#include "platform/secret_store.h"
#include "protocol/client_state.h"
#include "shell/message_box.h"
#include "shell/settings.h"
#include "support/private_keyring.h"
#include "support/signin_fixture.h"

namespace talvoro {
namespace {

using test::kDemoAccount;
using test::kDemoPassword;

using KeyringSignInTest = test::SignInFixture;

// Automatic sign-in with nothing in the settings file: the window comes up at once, asks
// the keyring, and signs in with its answer.
TEST_F(KeyringSignInTest, AutomaticSignInWaitsForTheKeyringsPassword) {
    if (!test::PrivateKeyring::Installed())
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    test::PrivateKeyring keyring(test::PrivateKeyring::Start::kUnlocked);
    ASSERT_TRUE(keyring.Use()) << "the private keyring did not answer";
    ASSERT_TRUE(keyring::StorePassword(kDemoAccount, "kept", kDemoPassword));
    for (const char* flag : {"SavePassWord", "AutoConnect"})
        WriteSetting(flag, "1");
    WriteSetting("sipUserName", kDemoAccount);

    MessageBoxRecorder boxes;
    TLogin_Form login;
    login.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return login.result() == 1; }, 20000))
        << boxes.LastText().toStdString();
    EXPECT_EQ(login.password->text().toStdString(), kDemoPassword);
    EXPECT_TRUE(ClientState.signedIn);
    EXPECT_TRUE(boxes.shown().empty());  // no "enter the password"
}

}  // namespace
}  // namespace talvoro
