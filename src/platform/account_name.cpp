/*
 * Accepts an account name only when it can stand as one file name on its own.
 */
#include "platform/account_name.h"

namespace talvoro {

bool IsUsableAccountName(std::string_view account) {
    return !account.empty() && account != "." && account != ".." && account != "sys" &&
           account.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace talvoro
