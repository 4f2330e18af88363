#include "platform/operator.h"

#include <cstdlib>

#include "operator_defaults.h"

namespace talvoro {
namespace {

std::string FromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

}  // namespace

std::string PlatformUrl() {
    return FromEnvironment("TALVORO_PLATFORM_URL", defaults::kPlatformUrl);
}

std::string FallbackSipServer() {
    return FromEnvironment("TALVORO_SIP_SERVER", defaults::kSipServer);
}

std::string UpdateUrl() {
    return FromEnvironment("TALVORO_UPDATE_URL", defaults::kUpdateUrl);
}

std::string OperatorWebSite() {
    return defaults::kWebSite;
}

std::string HotlineNumber() {
    return defaults::kHotline;
}

}  // namespace talvoro
