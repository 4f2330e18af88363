#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/platform_process.h"
#include "support/temp_dir.h"

// A running local platform with its demo accounts, the client pointed at it, empty
// settings and the Simplified Chinese texts: the ground of every sign-in test.
namespace talvoro::test {

inline constexpr const char* kDemoAccount = "80000001";     // bound mobile 13800138000
inline constexpr const char* kUnboundAccount = "80000002";  // answers 223
inline constexpr const char* kOtherAccount = "80000003";    // password 654321
inline constexpr const char* kDemoPassword = "123456";

class SignInFixture : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The next main window signs the demo account in by itself, as a start with automatic
    // sign-in does, through the real engine library and without an update check.
    static void PrepareSilentSignIn();
    // Extra command-line arguments of the platform server.
    virtual QStringList PlatformArguments() const { return {}; }

    TempDir dir_;
    std::unique_ptr<PlatformProcess> platform_;
};

}  // namespace talvoro::test
