/*
 * Implements the account commands. Each builds a Command, sends it and returns its result message,
 * and fills caller outputs only when the answer carries the command's success code. Commands that
 * need a signed-in account start from ForAccount; the others list their parameters directly.
 * Outputs passed by reference are emptied before sending, so after a failure they are blank rather
 * than holding older values.
 */
#include "protocol/client_state.h"
#include "protocol/command.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"

namespace talvoro {
namespace {

// The terminal the registration commands declare.
const std::string kTerminalType = "pc";

// Empties each output before a command is sent, so a failed command leaves them blank.
void Clear(std::initializer_list<std::string*> outputs) {
    for (std::string* output : outputs)
        output->clear();
}

}  // namespace

std::string CmdLogin(const std::string& loginName, const std::string& password,
                     std::string& account, std::string& sipServer, std::string& userType,
                     std::string& boundMobile) {
    // The transfer phone in ClientState is cleared along with the caller's outputs, so a failed
    // login leaves no earlier value there.
    Clear({&account, &sipServer, &userType, &boundMobile, &ClientState.transPhone});
    auto command = Command::ForAccount(57, 220, loginName, password);
    if (command.Send()) {
        // The account is read back from the answer's "User-Name" rather than copied from
        // loginName.
        account = command.Read("User-Name");
        sipServer = command.Read("ip_voice_server");
        userType = command.Read("user-type");
        boundMobile = command.Read("Mobile");
        ClientState.transPhone = command.Read("Trans_Phone");
    }
    return command.message();
}

std::string CmdRegisterMobile(const std::string& cardNo, const std::string& cardPwd,
                              const std::string& mobile, std::string& sipServer,
                              std::string& userType) {
    Clear({&sipServer, &userType});
    // Registration by card needs no account or password, and the terminal type goes out last.
    Command command(1, 1,
                    {{"Mobile", mobile},
                     {"Card-No", cardNo},
                     {"Card-pwd", cardPwd},
                     {"Ter_type", kTerminalType}});
    if (command.Send()) {
        sipServer = command.Read("ip_voice_server");
        userType = command.Read("user-type");
    }
    return command.message();
}

std::string CmdAutoRegister(const std::string& agentCode, const std::string& brand,
                            const std::string& mobile, const std::string& softwareVersion,
                            const std::string& countryCode, const std::string& email,
                            const std::string& recommender) {
    Command command(22, 8, {{"Mobile", mobile}});
    // Brand, email and recommender are sent only when not blank; the other fields are always sent,
    // in the order added.
    command.AddOptional("User-Brand", brand);
    command.AddOptional("User-Email", email);
    command.Add("Software_version", softwareVersion);
    command.Add("Agent-Name", agentCode);
    command.Add("User-Per", "1");
    command.Add("User-Inter", countryCode);
    command.AddOptional("Recommendation-Name", recommender);
    command.Add("Ter_type", kTerminalType);
    if (!command.Send()) return command.message();
    // Joins account, password and balance, each followed by a tab: answers "u1", "p1" and "5" give
    // 成功, then u1, TAB, p1, TAB, 5, TAB.
    return std::string(kSuccess) + command.Read("User-Name") + "\t" +
           command.Read("User-Password") + "\t" + command.Read("User-Balance") + "\t";
}

std::string CmdQueryBalance(const std::string& account, const std::string& password) {
    auto command = Command::ForAccount(5, 38, account, password);
    if (!command.Send()) return command.message();
    // The labels and the charge notice come from the language file's "myacc" section, with the
    // Chinese texts given here as defaults.
    const IniFile& texts = ClientState.langFile;
    // With balance "10" and gift "2" the result is 成功, the balance label, ":10 ", the gift label,
    // ":2", a blank line, then the notice.
    return std::string(kSuccess) + texts.ReadString("myacc", "msg10", "余额") + ":" +
           command.Read("User-Balance") + " " + texts.ReadString("myacc", "msg11", "赠送余额") +
           ":" + command.Read("Gift-Balance") + "\n\n" +
           texts.ReadString("myacc", "msg12",
                            "系统每天免费查询4次，若超出则按0.2元/次，请谨慎操作！");
}

std::string CmdChangePassword(const std::string& account, const std::string& oldPassword,
                              const std::string& newPassword) {
    // The old password is the one checked through "User-Password". The new one goes out twice,
    // once as the value and once as the confirmation.
    auto command = Command::ForAccount(
        6, 41, account, oldPassword,
        {{"User-New-Password", newPassword}, {"User-New-Password-Confirm", newPassword}});
    return command.Run();
}

std::string CmdModifyBinding(const std::string& account, const std::string& password,
                             const std::string& newMobile) {
    auto command = Command::ForAccount(7, 46, account, password, {{"New-Mobile", newMobile}});
    return command.Run();
}

std::string CmdFindPassword(const std::string& account) {
    // Needs only the account name, and the recovery way is always "1".
    Command command(25, 101, {{"User-Name", account}, {"Find_Pwd_way", "1"}});
    return command.Run();
}

std::string CmdCardRecharge(const std::string& account, const std::string& cardNo,
                            const std::string& cardPwd) {
    Command command(2, 34, {{"Card-No", cardNo}, {"Card-pwd", cardPwd}, {"User-Name", account}});
    return command.Run();
}

std::string CmdRechargeOrder(const std::string& account, const std::string& cardNo,
                             const std::string& cardPwd, const std::string& amount,
                             const std::string& payChannel, std::string& replayMessage,
                             std::string& orderId) {
    Clear({&replayMessage, &orderId});
    Command command(26, 88,
                    {{"Card-No", cardNo},
                     {"Card-pwd", cardPwd},
                     {"User-Name", account},
                     {"Pay-Money", amount},
                     {"Pay-Channel", payChannel}});
    if (command.Send()) {
        // "Replay-Message" here is a text attribute of the answer, separate from the result
        // message this function returns.
        replayMessage = command.Read("Replay-Message");
        orderId = command.Read("orderid");
    }
    return command.message();
}

std::string CmdCardPayment(const std::string& account, const std::string& cardNo,
                           const std::string& cardPwd, const std::string& amount,
                           const std::string& holderName, const std::string& idCard,
                           const std::string& mobile, const std::string& expireDate,
                           const std::string& cvv) {
    // Uses the same command and success code as CmdRechargeOrder, with the pay channel fixed to
    // "IVR" and the card holder's details added. Expiry and cvv follow only when not blank.
    Command command(26, 88,
                    {{"Card-No", cardNo},
                     {"Card-pwd", cardPwd},
                     {"User-Name", account},
                     {"Pay-Money", amount},
                     {"Pay-Channel", "IVR"},
                     {"Name", holderName},
                     {"Idcard", idCard},
                     {"Mobile", mobile}});
    command.AddOptional("expire_date", expireDate);
    command.AddOptional("cvv", cvv);
    return command.Run();
}

}  // namespace talvoro
