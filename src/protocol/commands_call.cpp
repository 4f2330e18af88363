/*
 * Implements the call and messaging commands: each sends a signed-in request with its numbers and
 * returns only the result message.
 */
#include "protocol/command.h"
#include "protocol/commands.h"

namespace talvoro {

std::string CmdCallback(const std::string& account, const std::string& password,
                        const std::string& callee) {
    auto command = Command::ForAccount(3, 22, account, password, {{"Callee", callee}});
    return command.Run();
}

std::string CmdConference(const std::string& account, const std::string& password,
                          const std::string& callees) {
    auto command = Command::ForAccount(4, 28, account, password, {{"Callees", callees}});
    return command.Run();
}

std::string CmdSendSms(const std::string& account, const std::string& password,
                       const std::string& callees, const std::string& text) {
    // "Msg" is one of the attributes sent in UTF-8 as it stands, while "Callees" is trimmed and
    // sent in code page 936.
    auto command =
        Command::ForAccount(24, 93, account, password, {{"Callees", callees}, {"Msg", text}});
    return command.Run();
}

}  // namespace talvoro
