#include "platform/operator.h"

#include <cstdlib>
#include <string_view>

#include "operator_defaults.h"

namespace talvoro {
namespace {

std::string FromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

// A file named from "~/" is below the user's home: the local platform keeps its CA there, so
// a build can trust it without knowing whose home it runs in. Without a home there is no
// such file (empty), rather than one of that name in whatever the working folder is.
std::string FileFromEnvironment(const char* variable, const char* fallback) {
    std::string file = FromEnvironment(variable, fallback);
    if (!file.starts_with("~/")) return file;
    const char* home = std::getenv("HOME");
    return home && *home ? file.replace(0, 1, home) : std::string();
}

}  // namespace

std::string PlatformUrl() {
    return FromEnvironment("TALVORO_PLATFORM_URL", defaults::kPlatformUrl);
}

std::string PlatformCaFile() {
    return FileFromEnvironment("TALVORO_PLATFORM_CA_FILE", defaults::kPlatformCaFile);
}

std::string FallbackSipServer() {
    return FromEnvironment("TALVORO_SIP_SERVER", defaults::kSipServer);
}

std::string SipCaFile() {
    return FileFromEnvironment("TALVORO_SIP_CA_FILE", defaults::kSipCaFile);
}

std::string UpdateUrl() {
    return FromEnvironment("TALVORO_UPDATE_URL", defaults::kUpdateUrl);
}

// A build whose web site is its platform's address (or left empty) serves both from one
// base address: the web site then follows the platform address wherever it points.
std::string OperatorWebSite() {
    const std::string site = FromEnvironment("TALVORO_WEB_URL", "");
    if (!site.empty()) return site;
    const std::string_view built = defaults::kWebSite;
    return built.empty() || built == defaults::kPlatformUrl ? PlatformUrl() : std::string(built);
}

std::string HotlineNumber() {
    return defaults::kHotline;
}

}  // namespace talvoro
