#pragma once

#include <string>
#include <string_view>

#include "platform_service.h"
#include "request_log.h"

// One HTTP POST body in, one HTTP answer out: the platform's binary message decoded into a
// request, the service's answer encoded into a response message.
namespace talvoro::platformd {

struct HttpReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
};

// A body that is not a message of the platform's format gets HTTP 400; a message with an
// unknown command or attribute gets result 203; a database failure gets HTTP 500. `log`
// may be null.
HttpReply AnswerMessage(PlatformService& service, std::string_view body, RequestLog* log);

}  // namespace talvoro::platformd
