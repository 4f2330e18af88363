/*
 * Checks ResultText, which turns a reply code into text in the language held in ClientState. It
 * covers the fixed texts for each language, a pattern that carries the number for unknown codes,
 * and the transport-failure text read from the language file. In sets the language before each
 * lookup, and TearDown clears both the language and the file.
 */
#include "protocol/result_text.h"

#include <gtest/gtest.h>

#include "protocol/client_state.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

class ResultTextTest : public testing::Test {
  protected:
    void TearDown() override {
        ClientState.language.clear();
        ClientState.langFile = IniFile();
    }
    std::string In(std::string language, std::int32_t code) {
        ClientState.language = std::move(language);
        return ResultText(code);
    }
};

// Unknown codes, including negative ones and 1000, give the language's pattern with the number. An
// unknown or empty language falls back to the Simplified texts, while the Traditional name written
// in simplified characters still gives Traditional text. Irregular spacing and leading digits are
// compared exactly.
TEST_F(ResultTextTest, GivesTheTextOfTheCurrentLanguage) {
    struct Case {
        std::string language;
        std::int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"English", 0, "Unknown error code, error no=[0]"},
        {"简体中文", 224, "系统不能识别的错误代码，代码=[224]"},
        {"繁體中文", -1, "系統不能識別的錯誤代碼，代碼=[-1]"},
        {"English", 998, "Unknown error code, error no=[998]"},
        {"English", 1000, "Unknown error code, error no=[1000]"},
        {"繁体中文", 221, "登陸失敗，賬戶或者密碼錯誤"},
        {"Klingon", 221, "登陆失败，账户或者密码错误"},
        {"", 1, "账户注册成功"},
        {"English", 223, "223Please bind your Phone NO."},
        {"简体中文", 223, "223请绑定您的手机号码"},
        {"English", 2, "Account registration failed，the card NO. or password error"},
        {"English", 56, "Get the meeting state successful "},
        {"English", 135, " Get promotions failed, account or password error"},
        {"English", 196, "Retrieve the password failed,  retrieve password is wrong way"},
        {"简体中文", 95, "账户余额不足，或者无群发短信权限"},
        {"繁體中文", 95, "賬戶余額不足，或者無發短信權限"},
        {"English", 220, "Login successful!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(In(c.language, c.code), c.text) << c.code;
}

// Every code from 1 to kLastResultCode has a fixed text in each language. None is empty, none
// contains the "]" of the unknown-code pattern, and none starts with 成功; rfind at position 0 is a
// prefix test.
TEST_F(ResultTextTest, CoversEveryFixedCodeInEveryLanguage) {
    for (std::string language : {"简体中文", "繁體中文", "English"})
        for (std::int32_t code = 1; code <= kLastResultCode; ++code) {
            const std::string text = In(language, code);
            EXPECT_FALSE(text.empty()) << language << " " << code;
            EXPECT_EQ(text.find("]"), std::string::npos) << language << " " << code;
            EXPECT_NE(text.rfind("成功", 0), 0u) << language << " " << code;
        }
}

// The transport-failure text comes from msg76 whatever the language, and it is empty when no file
// is loaded.
TEST_F(ResultTextTest, TakesTransportFailureFromTheLanguageFile) {
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "x.ini", "[main]\nmsg76=no network\n");
    ClientState.langFile = IniFile(dir.path() / "x.ini");
    EXPECT_EQ(In("English", kTransportFailure), "no network");
    EXPECT_EQ(In("繁體中文", kTransportFailure), "no network");
    ClientState.langFile = IniFile();
    EXPECT_EQ(In("English", kTransportFailure), "");
}

}  // namespace
}  // namespace talvoro
