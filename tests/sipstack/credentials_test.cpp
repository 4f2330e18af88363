// The authentication data a core holds after registration attempts, on a core of the test's
// own: one entry per SIP domain and one for the TURN relay, however often the client
// registers.
#include "sipstack/credentials.h"

#include <bctoolbox/list.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sipstack {
namespace {

// A core that is never started: the authentication data needs no network.
class TestCore {
  public:
    TestCore() {
        linphone_logging_service_set_log_level(linphone_logging_service_get(),
                                               LinphoneLogLevelFatal);
        LinphoneFactory* factory = linphone_factory_get();
        // An empty folder: the default plugin folder holds a video plugin of another Qt.
        const std::string folder = dir_.path().string() + "/";
        linphone_factory_set_msplugins_dir(factory, folder.c_str());
        linphone_factory_set_data_dir(factory, folder.c_str());
        linphone_factory_set_config_dir(factory, folder.c_str());
        LinphoneConfig* config = linphone_config_new_from_buffer("[storage]\nuri=null\n");
        core_ = linphone_factory_create_core_with_config_3(factory, config, nullptr);
        linphone_config_unref(config);
    }
    ~TestCore() {
        if (core_) linphone_core_unref(core_);
    }
    TestCore(const TestCore&) = delete;
    TestCore& operator=(const TestCore&) = delete;

    LinphoneCore* get() const { return core_; }

    // "user@domain:password" of every entry, in the core's order.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const bctbx_list_t* item = linphone_core_get_auth_info_list(core_); item;
             item = bctbx_list_next(item)) {
            const auto* info = static_cast<const LinphoneAuthInfo*>(bctbx_list_get_data(item));
            const char* domain = linphone_auth_info_get_domain(info);
            out.push_back(std::string(linphone_auth_info_get_username(info)) + "@" +
                          (domain ? domain : "") + ":" + linphone_auth_info_get_password(info));
        }
        return out;
    }

  private:
    talvoro::test::TempDir dir_;
    LinphoneCore* core_ = nullptr;
};

// What each registration attempt does, after the relay's credentials were set at start.
TEST(CredentialsTest, RegistrationAttemptsKeepOneEntryPerDomainAndOneForTheRelay) {
    const struct {
        const char* password;
        const char* domain;
    } attempts[] = {{"old", "sip.example.test"},
                    {"old", "sip.example.test"},
                    {"new", "sip.example.test"},
                    {"new", "other.example.test"}};
    for (const char* turnUser : {"relay", "1001"}) {
        SCOPED_TRACE(std::string("relay user ") + turnUser);
        TestCore core;
        ASSERT_TRUE(core.get());
        const NatSettings nat{"", "198.51.100.9:3478", turnUser, "relay-secret"};
        SetTurnCredentials(core.get(), nat);
        for (const auto& attempt : attempts) {
            SetAccountCredentials(core.get(), "1001", attempt.password, attempt.domain);
            SetTurnCredentials(core.get(), nat);
        }
        const std::string relay = std::string(turnUser) + "@:relay-secret";
        std::vector<std::string> entries = core.Entries();
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> expected{relay, "1001@sip.example.test:new",
                                          "1001@other.example.test:new"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected);
    }
}

}  // namespace
}  // namespace sipstack
