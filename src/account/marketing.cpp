#include "account/marketing.h"

#include "account/sign_in.h"
#include "platform/codepage.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"

namespace talvoro {
namespace {

// The value a successful message carries after its "成功".
std::string AfterSuccess(const std::string& message) {
    return message.substr(std::string_view(kSuccessPrefix).size());
}

}  // namespace

std::optional<Advertisement> FetchAdvertisement() {
    std::string message = CmdAdList("1", "5");
    if (!message.starts_with(kSuccessPrefix)) return std::nullopt;
    // At most 1024 bytes of the list in code page 936, as the platform sizes it.
    std::string codes = Cp936ToUtf8(Utf8ToCp936(AfterSuccess(message)).substr(0, 1024));
    for (size_t end; (end = codes.find(';')) != std::string::npos; codes.erase(0, end + 1)) {
        std::string title, content;
        if (CmdAdContent(codes.substr(0, end), title, content).starts_with(kSuccessPrefix))
            return Advertisement{QString::fromStdString(title), QString::fromStdString(content)};
    }
    return std::nullopt;
}

std::optional<QString> FetchPromotions() {
    std::string message = CmdQueryPromotions(ClientState.account, ClientState.password);
    if (!message.starts_with(kSuccessPrefix)) return std::nullopt;
    return QString::fromStdString(AfterSuccess(message));
}

}  // namespace talvoro
