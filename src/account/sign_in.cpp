/*
 * Sends the sign-in request and records its answer in the shared ClientState, where the rest of
 * the client reads the account, SIP server, user type and bound mobile.
 */
#include "account/sign_in.h"

#include "platform/account_name.h"
#include "platform/operator.h"
#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"
#include "shell/language.h"

namespace talvoro {

std::string SignIn(const std::string& loginName, const std::string& password) {
    // These are cleared before the request, so a failed or refused sign-in leaves no field of an
    // earlier account behind.
    ClientState.account.clear();
    ClientState.sipServer.clear();
    ClientState.userType.clear();
    ClientState.boundMobile.clear();
    std::string account, sipServer, userType, boundMobile;
    std::string message = CmdLogin(loginName, password, account, sipServer, userType, boundMobile);
    if (!IsSuccess(message)) return message;
    if (!IsUsableAccountName(account)) {
        ClientState.transPhone.clear();
        return LangText("Login", "msgaccount").toStdString();
    }
    ClientState.account = account;
    ClientState.sipServer = sipServer.empty() ? FallbackSipServer() : sipServer;
    ClientState.userType = userType;
    ClientState.boundMobile = boundMobile;
    return message;
}

}  // namespace talvoro
