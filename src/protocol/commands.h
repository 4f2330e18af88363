#pragma once

#include <string>

// One operation per platform command. Each builds a fresh request, sends it and returns the
// result message: "成功" (IsSuccess) — some operations append their data directly after it —
// or the result text of the platform's code. Text outputs are emptied first and filled only
// on success. Nothing throws. All texts are UTF-8.
namespace talvoro {

// Account commands.
std::string CmdLogin(const std::string& loginName, const std::string& password,
                     std::string& account, std::string& sipServer, std::string& userType,
                     std::string& boundMobile);
std::string CmdRegisterMobile(const std::string& cardNo, const std::string& cardPwd,
                              const std::string& mobile, std::string& sipServer,
                              std::string& userType);
// On success: "成功" account TAB password TAB balance TAB.
std::string CmdAutoRegister(const std::string& agentCode, const std::string& brand,
                            const std::string& mobile, const std::string& softwareVersion,
                            const std::string& countryCode, const std::string& email,
                            const std::string& recommender);
// On success: "成功" and the balance, the gift balance and the query-charge notice.
std::string CmdQueryBalance(const std::string& account, const std::string& password);
std::string CmdChangePassword(const std::string& account, const std::string& oldPassword,
                              const std::string& newPassword);
std::string CmdModifyBinding(const std::string& account, const std::string& password,
                             const std::string& newMobile);
std::string CmdFindPassword(const std::string& account);
std::string CmdCardRecharge(const std::string& account, const std::string& cardNo,
                            const std::string& cardPwd);
std::string CmdRechargeOrder(const std::string& account, const std::string& cardNo,
                             const std::string& cardPwd, const std::string& amount,
                             const std::string& payChannel, std::string& replayMessage,
                             std::string& orderId);
std::string CmdCardPayment(const std::string& account, const std::string& cardNo,
                           const std::string& cardPwd, const std::string& amount,
                           const std::string& holderName, const std::string& idCard,
                           const std::string& mobile, const std::string& expireDate,
                           const std::string& cvv);

// Call and messaging commands.
std::string CmdCallback(const std::string& account, const std::string& password,
                        const std::string& callee);
std::string CmdConference(const std::string& account, const std::string& password,
                          const std::string& callees);
std::string CmdSendSms(const std::string& account, const std::string& password,
                       const std::string& callees, const std::string& text);

// Service, points and marketing commands.
// On success: "成功" and the points; `exchangeRules` gets the exchange offers.
std::string CmdQueryPoints(const std::string& account, const std::string& password,
                           std::string& exchangeRules);
std::string CmdRedeemPoints(const std::string& account, const std::string& password,
                            const std::string& offerId);
std::string CmdApplyBusiness(const std::string& account, const std::string& password,
                             const std::string& service, const std::string& act,
                             const std::string& transPhone, const std::string& monthType);
std::string CmdRecommendFriend(const std::string& account, const std::string& password,
                               const std::string& mobile, const std::string& email,
                               const std::string& type);
std::string CmdUserBusinessList(const std::string& account, const std::string& password);
// True when the account holds `service`: "<service>," occurs in its service list.
bool HasBusiness(const std::string& account, const std::string& password,
                 const std::string& service);
std::string CmdQueryPromotions(const std::string& account, const std::string& password);
std::string CmdAdList(const std::string& adType, const std::string& count);
std::string CmdAdContent(const std::string& adCode, std::string& title, std::string& content);
std::string CmdAddFamilyPhone(const std::string& account, const std::string& password,
                              const std::string& number);
std::string CmdQueryFamilyPhones(const std::string& account, const std::string& password);
// On success: "成功集团号:" number " 密码:" password, in every language.
std::string CmdCreateGroup(const std::string& account, const std::string& password);
std::string CmdAddGroupPhone(const std::string& account, const std::string& password,
                             const std::string& number);
std::string CmdJoinGroup(const std::string& account, const std::string& password,
                         const std::string& groupNumber, const std::string& groupPwd);
std::string CmdQueryGroup(const std::string& account, const std::string& password,
                          std::string& groupNumber, std::string& groupPwd, std::string& members);
std::string CmdFeedback(const std::string& account, const std::string& password,
                        const std::string& text);
// On success: "成功" and the package types for service "7", else the description.
std::string CmdBusinessNote(const std::string& account, const std::string& password,
                            const std::string& service);
// The description of `service` for the signed-in account: on success into `note` (empty
// when the platform's text is not valid UTF-8); on failure `note` is left as it was.
// Returns whether the command succeeded.
bool GetBusinessNote(const std::string& service, std::string& note);
std::string CmdBusinessWebsites(const std::string& account, const std::string& password,
                                std::string& websites);

}  // namespace talvoro
