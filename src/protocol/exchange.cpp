/*
 * Carries one request to the platform and turns the answer into the request's reply fields.
 * SendCommand appends the language parameter, encodes the request and hands the bytes to
 * HttpExchange, which posts them and reads the result code from the answer.
 */
#include "protocol/exchange.h"

#include "protocol/client_state.h"
#include "protocol/codec.h"
#include "protocol/language_names.h"
#include "protocol/platform_client.h"
#include "protocol/result_text.h"

namespace talvoro {

ExchangeResult HttpExchange(std::span<const std::uint8_t> message) {
    PlatformClient* client = CurrentPlatformClient();
    auto body = client ? client->Post(message) : std::nullopt;
    // No current client and a failed post both end here, with an empty body and length 0.
    if (!body) return {{}, kTransportFailure, 0};
    const auto length = static_cast<std::int32_t>(body->size());
    const std::int32_t status = ReadAttrInt(*body, kAttributesOffset, kReplayStatusType, length);
    return {std::move(*body), status, length};
}

std::string_view AcceptLanguageOf(std::string_view language) {
    switch (LanguageOf(language)) {
        case Language::TraditionalChinese:
            return "zh-tw";
        case Language::English:
            return "en-us";
        case Language::SimplifiedChinese:
            break;
    }
    // Simplified Chinese and any value the switch does not list get "zh-cn".
    return "zh-cn";
}

std::int32_t SendCommand(TCOMM_REQUEST& request) {
    ExchangeResult result{{}, kTransportFailure, 0};
    // Staying strictly below kParamSlots leaves a free slot for "Accept-Language". Otherwise
    // nothing is sent and the transport-failure code stays.
    if (request.paramcount >= 0 && request.paramcount < kParamSlots) {
        request.paramin[request.paramcount++] = {
            "Accept-Language", std::string(AcceptLanguageOf(ClientState.language))};
        if (auto message = EncodeRequest(request))
            result = HttpExchange(*message);
        else
            result.status = kRequestTooLong;
    }
    request.Response = std::move(result.body);
    request.ReplayLen = result.length;
    request.ReplayStatus = result.status;
    request.ReplayMessage =
        result.status == request.commandOK ? std::string(kSuccess) : ResultText(result.status);
    return request.ReplayLen;
}

}  // namespace talvoro
