/*
 * Checks how SignIn turns a scripted platform answer into ClientState fields and a result message.
 * SetUp resets ClientState, loads the English texts and points the shared client at the loopback
 * platform; TearDown unhooks it so no later code uses a destroyed client. Each test scripts one
 * answer, calls SignIn and reads the fields that were kept or emptied.
 */
#include <gtest/gtest.h>

#include "account/sign_in.h"
#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/platform_client.h"
#include "protocol/result_text.h"
#include "shell/language.h"
#include "support/loopback_platform.h"

namespace talvoro {
namespace {

using test::LoopbackPlatform;
using test::ResponseBody;

class SignInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClientState = ClientStateRecord();
        OpenLanguageFile("English");
        UsePlatformClient(&client_);
    }
    void TearDown() override { UsePlatformClient(nullptr); }

    void Answer(const std::vector<std::pair<std::string, std::string>>& attributes) {
        // Scripts the next answer with the codes the success case uses; the refusal test scripts
        // 221 instead.
        platform_.Script({.body = ResponseBody(57, 220, attributes)});
    }

    LoopbackPlatform platform_;
    // Declared after platform_ because members are built in declaration order, so the loopback
    // platform exists and has its url when the client is built.
    PlatformClient client_{platform_.url(), std::chrono::seconds(10)};
};

TEST_F(SignInTest, FillsTheClientStateAndFallsBackToTheBuiltInSipServer) {
    Answer({{"User-Name", "8001"}, {"user-type", "3"}, {"Mobile", "13800138000"}});
    EXPECT_TRUE(IsSuccess(SignIn("13800138000", "pw")));
    EXPECT_EQ(ClientState.account, "8001");
    // The answer has no ip_voice_server, so the sip server falls back to FallbackSipServer().
    EXPECT_EQ(ClientState.sipServer, FallbackSipServer());
    EXPECT_EQ(ClientState.userType, "3");
    EXPECT_EQ(ClientState.boundMobile, "13800138000");
}

// The account name becomes the name of the account's database file, so a name that
// cannot be one file name fails the sign-in instead of reaching the file system.
TEST_F(SignInTest, AccountNameThatCannotNameAFileFailsTheSignIn) {
    // Each name is empty, a dot name, or holds a path separator; the answer also carries a server
    // and Trans_Phone to show that none of its fields are kept.
    for (const char* name : {"", ".", "..", "../8001", "a/b", "a\\b"}) {
        Answer(
            {{"User-Name", name}, {"ip_voice_server", "sip.example:5060"}, {"Trans_Phone", "1"}});
        std::string message = SignIn("8001", "pw");
        EXPECT_FALSE(IsSuccess(message)) << '"' << name << '"';
        EXPECT_EQ(message, LangText("Login", "msgaccount").toStdString());
        EXPECT_EQ(ClientState.account, "");
        EXPECT_EQ(ClientState.sipServer, "");
        EXPECT_EQ(ClientState.transPhone, "");
    }
}

TEST_F(SignInTest, RefusalLeavesTheAnswerFieldsEmpty) {
    ClientState.account = "old";
    ClientState.transPhone = "old";
    platform_.Script({.body = ResponseBody(57, 221, {{"User-Name", "8001"}})});
    // A refusal returns the result's text and empties account and transPhone, even though this
    // answer carries a User-Name.
    EXPECT_EQ(SignIn("8001", "bad"), ResultText(221));
    EXPECT_EQ(ClientState.account, "");
    EXPECT_EQ(ClientState.transPhone, "");
}

}  // namespace
}  // namespace talvoro
