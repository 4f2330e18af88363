/*
 * Common setup for protocol tests. Each test gets a temporary language file, Simplified Chinese as
 * the current language, and a 5-second PlatformClient registered as the current client before its
 * body runs. TearDown destroys that client and resets the global ClientState, so changes made by
 * one test do not carry into the next.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "protocol/client_state.h"
#include "protocol/codec.h"
#include "protocol/platform_client.h"
#include "support/loopback_platform.h"
#include "support/temp_dir.h"

namespace talvoro::test {

// A loopback platform, a client that talks to it, and a language file whose transport
// failure text is kNetworkFailure.
class ProtocolFixture : public testing::Test {
  protected:
    static constexpr const char* kNetworkFailure = "network down";
    static constexpr const char* kTooLong = "too long";

    // msg76 supplies the transport-failure text and msgTooLong the too-long text, the two messages
    // tests compare against.
    void SetUp() override {
        WriteFileBytes(dir_.path() / "lang.ini", std::string("[main]\nmsg76=") + kNetworkFailure +
                                                     "\nmsgTooLong=" + kTooLong + "\n");
        ClientState.langFile = IniFile(dir_.path() / "lang.ini");
        ClientState.language = "简体中文";
        client_ = std::make_unique<PlatformClient>(platform_.url(), std::chrono::seconds(5));
        UsePlatformClient(client_.get());
    }
    void TearDown() override {
        client_.reset();
        ClientState = ClientStateRecord();
    }

    // The decoded requests the platform received.
    std::vector<DecodedMessage> Received() const {
        std::vector<DecodedMessage> out;
        for (const auto& request : platform_.Requests()) {
            auto decoded = DecodeMessage(AsBytes(request.body));
            // A body that does not decode fails the test and is skipped, so later entries shift
            // down one index.
            EXPECT_TRUE(decoded) << "malformed request";
            if (decoded) out.push_back(*decoded);
        }
        return out;
    }

    // Members are built in order dir_, platform_, client_ and destroyed in reverse, so the client
    // goes before the platform it talks to.
    TempDir dir_;
    LoopbackPlatform platform_;
    std::unique_ptr<PlatformClient> client_;
};

}  // namespace talvoro::test
