#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "protocol/platform_client.h"
#include "shell/message_box.h"
#include "sqlite_db.h"
#include "support/platform_process.h"
#include "support/temp_dir.h"

// The services windows against a running local platform that logs every request, signed
// in as the demo account in Simplified Chinese, with message boxes recorded.
namespace talvoro::test {

class ServicesFixture : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The platform's own database, to set up what the account holds.
    platformd::Database& Store();
    // How many requests of `command` the platform has answered so far.
    int Requests(int command) const;
    // The logged requests of `command`, one JSON line each.
    std::vector<std::string> Logged(int command) const;
    // The texts of the messages shown so far.
    QStringList Shown() const;

    TempDir dir_;
    std::unique_ptr<PlatformProcess> platform_;
    std::unique_ptr<PlatformClient> client_;
    std::unique_ptr<platformd::Database> store_;
    std::unique_ptr<MessageBoxRecorder> boxes_;
};

}  // namespace talvoro::test
