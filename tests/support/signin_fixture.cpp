/*
 * Builds each sign-in test's ground: a platform process on a database in the test's folder, its
 * URL exported, the default settings file removed, client state reset to Simplified Chinese, and a
 * platform client with a 20-second timeout. TearDown drops the client and resets the state.
 */
#include "support/signin_fixture.h"

#include <cstdlib>

#include "platform/settings_file.h"
#include "protocol/client_state.h"
#include "protocol/platform_client.h"
#include "shell/language.h"
#include "shell/settings.h"

namespace talvoro::test {
namespace {

// Owned here from SetUp to TearDown, because UsePlatformClient is handed only its raw pointer.
std::unique_ptr<PlatformClient> client;

}  // namespace

void SignInFixture::SetUp() {
    platform_ = std::make_unique<PlatformProcess>(dir_.path() / "platform.db", PlatformArguments());
    // On failure, ASSERT_TRUE returns from SetUp before anything below runs.
    ASSERT_TRUE(platform_->listening());
    setenv("TALVORO_PLATFORM_URL", platform_->url().c_str(), 1);
    std::filesystem::remove(SettingsFile::DefaultPath());
    ClientState = ClientStateRecord();
    ClientState.language = "简体中文";
    OpenLanguageFile(ClientState.language);
    client = std::make_unique<PlatformClient>(platform_->url(), std::chrono::seconds(20));
    UsePlatformClient(client.get());
}

void SignInFixture::PrepareSilentSignIn() {
    unsetenv("TALVORO_SIPSTACK");
    for (auto [name, value] : {std::pair{"autoupgrade", "0"},
                               {"AutoConnect", "1"},
                               {"SavePassWord", "1"},
                               {"sipUserName", kDemoAccount},
                               {"sipPassWord", kDemoPassword}})
        WriteSetting(name, value);
}

void SignInFixture::TearDown() {
    client.reset();
    ClientState = ClientStateRecord();
}

}  // namespace talvoro::test
