#pragma once

#include <string>

// Operator values: fixed at build time, each address overridable from the environment
// (TALVORO_PLATFORM_URL, TALVORO_PLATFORM_CA_FILE, TALVORO_SIP_SERVER, TALVORO_SIP_CA_FILE,
// TALVORO_UPDATE_URL, TALVORO_WEB_URL) for tests and operators.
namespace talvoro {

std::string PlatformUrl();
// A PEM file of certificate authorities trusted for the platform besides the system's;
// empty when there is none.
std::string PlatformCaFile();
std::string FallbackSipServer();
// A PEM file of certificate authorities trusted for a TLS SIP server besides the system's;
// empty when there is none.
std::string SipCaFile();
std::string UpdateUrl();
std::string OperatorWebSite();
std::string HotlineNumber();

}  // namespace talvoro
