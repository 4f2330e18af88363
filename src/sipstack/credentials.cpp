/*
 * Keeps one authentication entry per user and domain in the core. FindEntry searches the core's
 * list for an exact user and domain match, and ReplaceEntry removes any match before adding the
 * new entry. The account and TURN calls both go through ReplaceEntry.
 */
#include "sipstack/credentials.h"

#include <bctoolbox/list.h>

namespace sipstack {
namespace {

std::string Text(const char* text) {
    // Null text from the core compares as empty, so an entry with no domain matches domain "".
    return text ? text : "";
}

// The entry the core holds for user in domain ("" for none), or null.
const LinphoneAuthInfo* FindEntry(LinphoneCore* core, const std::string& user,
                                  const std::string& domain) {
    for (const bctbx_list_t* item = linphone_core_get_auth_info_list(core); item;
         item = bctbx_list_next(item)) {
        const auto* info = static_cast<const LinphoneAuthInfo*>(bctbx_list_get_data(item));
        if (Text(linphone_auth_info_get_username(info)) == user &&
            Text(linphone_auth_info_get_domain(info)) == domain)
            return info;
    }
    return nullptr;
}

void ReplaceEntry(LinphoneCore* core, const std::string& user, const std::string& password,
                  const std::string& domain) {
    if (const LinphoneAuthInfo* old = FindEntry(core, user, domain))
        linphone_core_remove_auth_info(core, old);
    LinphoneAuthInfo* info = linphone_factory_create_auth_info(
        linphone_factory_get(), user.c_str(), nullptr, password.c_str(), nullptr, nullptr,
        domain.empty() ? nullptr : domain.c_str());
    linphone_core_add_auth_info(core, info);
    // This releases the reference that the factory call created here.
    linphone_auth_info_unref(info);
}

}  // namespace

void SetAccountCredentials(LinphoneCore* core, const std::string& user, const std::string& password,
                           const std::string& domain) {
    ReplaceEntry(core, user, password, domain);
}

void SetTurnCredentials(LinphoneCore* core, const NatSettings& nat) {
    if (!nat.UsesTurn()) return;
    const LinphoneAuthInfo* held = FindEntry(core, nat.turnUser, "");
    // The TURN entry is replaced only when it is missing or its password differs, so an unchanged
    // relay setting leaves the core's entry as it is.
    if (!held || Text(linphone_auth_info_get_password(held)) != nat.turnPassword)
        ReplaceEntry(core, nat.turnUser, nat.turnPassword, "");
}

}  // namespace sipstack
