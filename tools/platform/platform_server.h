#pragma once

#include <httplib.h>

#include "platform_service.h"
#include "request_log.h"

// The HTTP side: platform messages by POST to any path, the online payment page, and the
// operator's card and rates pages that the client opens in a browser.
namespace talvoro::platformd {

// The listening socket owns its port alone, and limits keep a slow or hostile client from
// holding a worker or the memory: bodies above the largest message are refused, and idle
// connections time out.
void ConfigureLimits(httplib::Server& server);

// `log` may be null.
void InstallRoutes(httplib::Server& server, PlatformService& service, RequestLog* log);

}  // namespace talvoro::platformd
