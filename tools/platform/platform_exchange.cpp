/*
 * Turns one HTTP POST body into one HTTP reply. The body is decoded as a platform message, its
 * attributes are named and converted to UTF-8 to form a PlatformRequest, and the service handles
 * it. The answer's named attributes are then mapped back to type numbers and encoded. Undecodable
 * bodies and handler exceptions become plain-text rejections; everything else becomes a binary 200
 * reply, even when its result code marks an invalid packet.
 */
#include "platform_exchange.h"

#include <iostream>
#include <optional>

#include "platform/codepage.h"
#include "protocol/codec.h"
#include "protocol/request.h"

namespace talvoro::platformd {
namespace {

// The request's attributes by name with UTF-8 values. A type number outside the dictionary
// is named "#" and its number, which no command reads.
PlatformRequest ToRequest(const DecodedMessage& message, bool& allKnown) {
    PlatformRequest request;
    request.command = message.command;
    allKnown = true;
    for (const auto& attribute : message.attributes) {
        // An unknown type number clears allKnown, which keeps the request from reaching the
        // service.
        std::string name(AttrNameOf(attribute.typeno));
        if (name.empty()) {
            name = "#" + std::to_string(attribute.typeno);
            allKnown = false;
        }
        request.attributes.emplace_back(std::move(name), Utf8OrCp936ToUtf8(DecodeRequestValue(
                                                             attribute.typeno, attribute.value)));
    }
    return request;
}

std::optional<TRegAry> EncodeAnswer(std::uint8_t command, const PlatformAnswer& answer) {
    std::vector<WireAttribute> attributes;
    for (const auto& [name, value] : answer.attributes) {
        // Each answer attribute's name gives its wire type number, and the value is encoded for
        // that type.
        const std::uint8_t typeno = AttrTypeOf(name);
        attributes.push_back({typeno, EncodeResponseText(typeno, value)});
    }
    return EncodeResponse(command, answer.code, attributes);
}

HttpReply Reject(int status, std::string_view reason, size_t bodySize, RequestLog* log) {
    if (log) log->WriteRejected(status, reason, bodySize);
    return HttpReply{status, std::string(reason) + "\n", "text/plain; charset=utf-8"};
}

HttpReply Binary(const TRegAry& message) {
    return HttpReply{200, std::string(message.begin(), message.end())};
}

}  // namespace

HttpReply AnswerMessage(PlatformService& service, std::string_view body, RequestLog* log) {
    const auto message = DecodeMessage(AsBytes(body));
    if (!message) return Reject(400, "not a platform message", body.size(), log);
    bool allKnown = true;
    const PlatformRequest request = ToRequest(*message, allKnown);
    PlatformAnswer answer{kInvalidPacket, {}};
    // A request with an unknown attribute keeps the kInvalidPacket answer without calling the
    // service, yet is still logged and answered.
    if (allKnown) {
        try {
            answer = service.Handle(request);
        } catch (const std::exception& error) {
            std::cerr << "talvoro-platformd: command " << int(message->command)
                      << " failed: " << error.what() << std::endl;
            // A failing handler answers HTTP 500 and skips the log's normal entry; only the
            // rejection is logged.
            return Reject(500, "the platform's database failed", body.size(), log);
        }
    }
    if (log) log->Write(request, answer);
    auto encoded = EncodeAnswer(message->command, answer);
    // If the answer cannot be encoded, an invalid-packet response with no attributes is sent
    // instead.
    if (!encoded) encoded = EncodeResponse(message->command, kInvalidPacket, {});
    return Binary(*encoded);
}

}  // namespace talvoro::platformd
