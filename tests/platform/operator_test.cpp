#include "platform/operator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace talvoro {
namespace {

// Sets or removes environment variables for the life of a test case, then restores them.
class Environment {
  public:
    ~Environment() {
        for (const auto& [name, value] : saved_)
            Put(name.c_str(), value ? value->c_str() : nullptr);
    }
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        Put(name, value);
    }

  private:
    static void Put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The web site of a build that names none follows the platform address, and TALVORO_WEB_URL
// sets it apart from the platform.
TEST(Operator, TheWebSiteFollowsThePlatformUnlessSetOfItsOwn) {
    struct Case {
        const char* platform;
        const char* web;
        std::string expected;
    };
    const std::string builtPlatform = PlatformUrl();
    const Case cases[] = {
        {nullptr, nullptr, builtPlatform},
        {"https://198.51.100.7", nullptr, "https://198.51.100.7"},
        {"https://198.51.100.7", "https://203.0.113.5/site", "https://203.0.113.5/site"},
        {nullptr, "https://203.0.113.5", "https://203.0.113.5"},
        {"https://198.51.100.7", "", "https://198.51.100.7"},
    };
    for (const Case& c : cases) {
        Environment environment;
        environment.Set("TALVORO_PLATFORM_URL", c.platform);
        environment.Set("TALVORO_WEB_URL", c.web);
        EXPECT_EQ(OperatorWebSite(), c.expected)
            << (c.platform ? c.platform : "-") << " " << (c.web ? c.web : "-");
    }
}

// A CA file named from "~/" is found in the home of whoever runs the client; without a home
// there is none, rather than a file of that name in the working folder.
TEST(Operator, TheCaFileMayBeNamedFromTheHome) {
    struct Case {
        const char* file;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"~/.local/share/p/ca.pem", "/home/u", "/home/u/.local/share/p/ca.pem"},
        {"/etc/talvoro/ca.pem", "/home/u", "/etc/talvoro/ca.pem"},
        {"~user/ca.pem", "/home/u", "~user/ca.pem"},
        {"~/ca.pem", "", ""},
    };
    for (const Case& c : cases) {
        Environment environment;
        environment.Set("TALVORO_PLATFORM_CA_FILE", c.file);
        environment.Set("HOME", c.home);
        EXPECT_EQ(PlatformCaFile(), c.expected) << c.file << " " << c.home;
    }
}

}  // namespace
}  // namespace talvoro
