/*
 * Queries the platform with the stored account and password. It returns the platform's message
 * unchanged on refusal, or the trimmed text after the success marker.
 */
#include "account/balance.h"

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"

namespace talvoro {

QString QueryBalanceText() {
    const std::string message = CmdQueryBalance(ClientState.account, ClientState.password);
    if (!IsSuccess(message)) return QString::fromStdString(message);
    return QString::fromStdString(std::string(AfterSuccess(message))).trimmed();
}

}  // namespace talvoro
