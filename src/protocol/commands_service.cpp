/*
 * Implements the service, points, marketing, family-phone and group commands. Each sends one
 * Command and returns its result message. On success most append an answer text right after "成功"
 * through SuccessWith, while some fill outputs passed by reference instead. HasBusiness and
 * GetBusinessNote run other commands of this file and work on the text that follows the success
 * prefix.
 */
#include "platform/codepage.h"
#include "protocol/client_state.h"
#include "protocol/command.h"
#include "protocol/commands.h"
#include "protocol/result_text.h"

namespace talvoro {

std::string CmdQueryPoints(const std::string& account, const std::string& password,
                           std::string& exchangeRules) {
    // Cleared first, so the rules stay empty when the query fails.
    exchangeRules.clear();
    auto command = Command::ForAccount(29, 109, account, password);
    if (!command.Send()) return command.message();
    exchangeRules = command.Read("Exchange-Charges-Rule");
    return command.SuccessWith("User-Integral");
}

std::string CmdRedeemPoints(const std::string& account, const std::string& password,
                            const std::string& offerId) {
    // The offer to redeem travels under "User-Integral", and the same attribute of the answer is
    // appended to the success result.
    auto command = Command::ForAccount(30, 111, account, password, {{"User-Integral", offerId}});
    if (!command.Send()) return command.message();
    return command.SuccessWith("User-Integral");
}

std::string CmdApplyBusiness(const std::string& account, const std::string& password,
                             const std::string& service, const std::string& act,
                             const std::string& transPhone, const std::string& monthType) {
    auto command = Command::ForAccount(31, 115, account, password,
                                       {{"User-Business", service}, {"User-Business-Act", act}});
    // Transfer phone and month type are sent only when not blank, after the service and its
    // action.
    command.AddOptional("Trans_Phone", transPhone);
    command.AddOptional("Month-Type", monthType);
    return command.Run();
}

std::string CmdRecommendFriend(const std::string& account, const std::string& password,
                               const std::string& mobile, const std::string& email,
                               const std::string& type) {
    auto command = Command::ForAccount(32, 119, account, password,
                                       {{"Recommendation-Mobile", mobile},
                                        {"Recommendation-Email", email},
                                        {"Recommendation-Type", type}});
    return command.Run();
}

std::string CmdUserBusinessList(const std::string& account, const std::string& password) {
    auto command = Command::ForAccount(33, 123, account, password);
    if (!command.Send()) return command.message();
    return command.SuccessWith("User-Business-List");
}

bool HasBusiness(const std::string& account, const std::string& password,
                 const std::string& service) {
    const std::string list = CmdUserBusinessList(account, password);
    // A failed list gives false without any search. Otherwise the text after "成功" is searched:
    // with list "3,7," and service "7", "7," is found and the result is true.
    return IsSuccess(list) && AfterSuccess(list).find(service + ",") != std::string_view::npos;
}

std::string CmdQueryPromotions(const std::string& account, const std::string& password) {
    auto command = Command::ForAccount(38, 134, account, password);
    if (!command.Send()) return command.message();
    return command.SuccessWith("User-Promotion-List");
}

std::string CmdAdList(const std::string& adType, const std::string& count) {
    // Needs no account: the ad type and count are sent as given.
    Command command(39, 136, {{"Ad_type", adType}, {"Ad_counts", count}});
    if (!command.Send()) return command.message();
    return command.SuccessWith("Ad_code_list");
}

std::string CmdAdContent(const std::string& adCode, std::string& title, std::string& content) {
    title.clear();
    content.clear();
    // Title and content were emptied above and are filled only on success.
    Command command(40, 141, {{"Ad_code", adCode}});
    if (command.Send()) {
        title = command.Read("Ad-Title");
        content = command.Read("Ad-Content");
    }
    return command.message();
}

std::string CmdAddFamilyPhone(const std::string& account, const std::string& password,
                              const std::string& number) {
    // Returns the result message directly and reads nothing from the answer.
    return Command::ForAccount(43, 165, account, password, {{"Family_Phone", number}}).Run();
}

std::string CmdQueryFamilyPhones(const std::string& account, const std::string& password) {
    auto command = Command::ForAccount(44, 168, account, password);
    if (!command.Send()) return command.message();
    return command.SuccessWith("Family_Phones");
}

std::string CmdCreateGroup(const std::string& account, const std::string& password) {
    auto command = Command::ForAccount(45, 170, account, password);
    if (!command.Send()) return command.message();
    // The labels are fixed here rather than read from the language file, so the result is the same
    // in every language: 成功集团号:N 密码:P.
    return std::string(kSuccess) + "集团号:" + command.Read("Group_Number") +
           " 密码:" + command.Read("Group_Pwd");
}

std::string CmdAddGroupPhone(const std::string& account, const std::string& password,
                             const std::string& number) {
    return Command::ForAccount(46, 199, account, password, {{"Group_Phone", number}}).Run();
}

std::string CmdJoinGroup(const std::string& account, const std::string& password,
                         const std::string& groupNumber, const std::string& groupPwd) {
    return Command::ForAccount(47, 174, account, password,
                               {{"Group_Number", groupNumber}, {"Group_Pwd", groupPwd}})
        .Run();
}

std::string CmdQueryGroup(const std::string& account, const std::string& password,
                          std::string& groupNumber, std::string& groupPwd, std::string& members) {
    groupNumber.clear();
    groupPwd.clear();
    members.clear();
    auto command = Command::ForAccount(48, 177, account, password);
    if (!command.Send()) return command.message();
    groupNumber = command.Read("Group_Number");
    groupPwd = command.Read("Group_Pwd");
    // "Group_Phones" fills members and is also appended to the returned success message.
    members = command.Read("Group_Phones");
    return command.SuccessWith("Group_Phones");
}

std::string CmdFeedback(const std::string& account, const std::string& password,
                        const std::string& text) {
    // "User-message" goes out in UTF-8 as it stands, rather than trimmed and converted to code
    // page 936.
    return Command::ForAccount(49, 181, account, password, {{"User-message", text}}).Run();
}

std::string CmdBusinessNote(const std::string& account, const std::string& password,
                            const std::string& service) {
    auto command = Command::ForAccount(54, 212, account, password, {{"User-Business", service}});
    if (!command.Send()) return command.message();
    // Service "7" answers with its package types under "Month-Type-List"; every other service
    // answers with "Business-Note".
    return command.SuccessWith(service == "7" ? "Month-Type-List" : "Business-Note");
}

bool GetBusinessNote(const std::string& service, std::string& note) {
    // Uses the credentials held in ClientState rather than taking them from the caller.
    const std::string message = CmdBusinessNote(ClientState.account, ClientState.password, service);
    if (!IsSuccess(message)) return false;
    const std::string_view text = AfterSuccess(message);
    // Only the text after "成功" is checked. When it is not valid UTF-8 the note is emptied, yet the
    // command still counts as successful.
    note = IsValidUtf8(text) ? std::string(text) : std::string();
    return true;
}

std::string CmdBusinessWebsites(const std::string& account, const std::string& password,
                                std::string& websites) {
    websites.clear();
    auto command = Command::ForAccount(56, 217, account, password);
    // websites stays empty unless the command succeeds.
    if (command.Send()) websites = command.Read("Business-Websites");
    return command.message();
}

}  // namespace talvoro
