/*
 * Serves the platform over HTTP. GET and POST on /pay show and settle an online payment order
 * through PlatformService, and two fixed pages describe prepaid cards and call rates. Every other
 * POST body goes to AnswerMessage, whose status, content type and body become the response. The
 * handlers capture the service by reference and the log by pointer, so both must outlive the
 * server.
 */
#include "platform_server.h"

#include "platform_exchange.h"
#include "platform_store.h"
#include "protocol/codec.h"

namespace talvoro::platformd {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// Wraps body in a UTF-8 HTML document and uses title both as the document title and as the
// heading.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head>\n<body>\n<h1>" + title + "</h1>\n" + body + "</body></html>\n";
}

// Any value that is empty, has a non-digit or is longer than 18 characters gives -1, which matches
// no AUTOINCREMENT order id. The 18-digit cap keeps std::stoll in range: 999999999999999999 is
// below the long long maximum of about 9.22e18.
long long OrderIdOf(const httplib::Request& request) {
    const std::string text = request.get_param_value("orderid");
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoll(text);
}

std::string OrderText(const PlatformService::Order& order) {
    return "<p>订单 / Order " + std::to_string(order.id) + "</p>\n<p>账号 / Account " +
           order.account + "</p>\n<p>支付方式 / Channel " + order.channel +
           "</p>\n<p>金额 / Amount " + FormatMoney(order.amount) + "</p>\n";
}

// A malformed id and an order of another kind both end in the 404 page. An unpaid order gets a
// form that posts its id back to /pay, and a paid one only says that it is paid.
void ShowOrder(PlatformService& service, const httplib::Request& request,
               httplib::Response& response) {
    PlatformService::Order order;
    if (!service.FindPaymentOrder(OrderIdOf(request), order)) {
        response.status = 404;
        response.set_content(Page("Talvoro", "<p>没有此订单 / No such order</p>\n"), kHtml);
        return;
    }
    std::string body = OrderText(order);
    if (order.state == "paid") {
        body += "<p>已支付 / Paid</p>\n";
    } else {
        body +=
            "<form method=\"post\" action=\"/pay\"><input type=\"hidden\" name=\"orderid\" "
            "value=\"" +
            std::to_string(order.id) + "\"><button type=\"submit\">支付 / Pay</button></form>\n";
    }
    response.set_content(Page("Talvoro 在线支付 / Online payment", body), kHtml);
}

// The page is built from a fresh read of the order, so it shows the result of paying. Posting
// again credits nothing, because PlatformService::PayOrder only settles pending orders.
void PayOrder(PlatformService& service, const httplib::Request& request,
              httplib::Response& response) {
    service.PayOrder(OrderIdOf(request));
    ShowOrder(service, request, response);
}

const char* const kCardsPage =
    "<p>Talvoro充值卡在各营业网点及合作商店有售，面值50元和100元。</p>\n"
    "<p>Talvoro prepaid cards of 50 and 100 yuan are sold at our shops and partners.</p>\n";

const char* const kRatesPage =
    "<table border=\"1\" cellpadding=\"4\">\n"
    "<tr><th>呼叫 / Calls</th><th>资费 / Rate</th></tr>\n"
    "<tr><td>国内 / Domestic</td><td>0.20 元/分钟 per minute</td></tr>\n"
    "<tr><td>美国、加拿大 / USA, Canada</td><td>0.10 元/分钟 per minute</td></tr>\n"
    "<tr><td>短信 / SMS</td><td>0.12 元/条 per message</td></tr>\n"
    "</table>\n";

}  // namespace

void ConfigureLimits(httplib::Server& server) {
    // Address reuse lets a restart bind while old connections linger; port sharing is left
    // off, so a second server on a taken port fails instead of splitting the clients.
    server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(kMaxMessageSize);
    // Each read, write and idle keep-alive wait is limited to five seconds.
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_timeout(5);
}

void InstallRoutes(httplib::Server& server, PlatformService& service, RequestLog* log) {
    server.Get("/pay", [&service](const httplib::Request& request, httplib::Response& response) {
        ShowOrder(service, request, response);
    });
    server.Post("/pay", [&service](const httplib::Request& request, httplib::Response& response) {
        PayOrder(service, request, response);
    });
    server.Get("/cards.htm", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(Page("Talvoro 充值卡 / Prepaid cards", kCardsPage), kHtml);
    });
    server.Get("/rate.htm", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(Page("Talvoro 资费 / Rates", kRatesPage), kHtml);
    });
    // Catch-all route for platform messages. It is registered after POST /pay, and cpp-httplib
    // tries handlers in registration order, so the payment form still reaches PayOrder.
    server.Post(R"(/.*)",
                [&service, log](const httplib::Request& request, httplib::Response& response) {
                    const HttpReply reply = AnswerMessage(service, request.body, log);
                    response.status = reply.status;
                    response.set_content(reply.body, reply.contentType.c_str());
                });
}

}  // namespace talvoro::platformd
