/*
 * Fetches the advertisement and promotions texts through platform commands and decodes their UTF-8
 * answers, giving empty text for invalid bytes. TickerStep rotates a text by one character for the
 * ticker.
 */
#include "services/marketing.h"

#include "platform/codepage.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"

namespace talvoro {

QString DecodePlatformText(std::string_view utf8) {
    if (!IsValidUtf8(utf8)) return {};
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<Advertisement> FetchAdvertisement() {
    std::string message = CmdAdList("1", "5");
    if (!IsSuccess(message)) return std::nullopt;
    // At most 1024 bytes of the list in code page 936, as the platform sizes it.
    std::string codes = Cp936ToUtf8(Utf8ToCp936(AfterSuccess(message)).substr(0, 1024));
    // The loop takes the id before the first ';', asks for its content, then erases through that
    // ';'. For "3;7;9" it tries 3, then 7. The trailing 9 has no ';' and is not tried.
    for (size_t end; (end = codes.find(';')) != std::string::npos; codes.erase(0, end + 1)) {
        std::string title, content;
        if (IsSuccess(CmdAdContent(codes.substr(0, end), title, content)))
            return Advertisement{DecodePlatformText(title), DecodePlatformText(content)};
    }
    return std::nullopt;
}

std::optional<QString> FetchPromotions() {
    std::string message = CmdQueryPromotions(ClientState.account, ClientState.password);
    if (!IsSuccess(message)) return std::nullopt;
    return DecodePlatformText(AfterSuccess(message));
}

QString TickerStep(const QString& text) {
    if (text.isEmpty()) return text;
    // A front high surrogate with a unit after it moves as a pair, so the pair is not split. A
    // lone high surrogate moves alone.
    const qsizetype first = text.front().isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.mid(first) + text.left(first);
}

}  // namespace talvoro
