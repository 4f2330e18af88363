#pragma once

#include <string_view>

namespace talvoro {

// An account name answered by the platform names the account's own files, so it must be
// usable as one file name: not empty, not "." or "..", not "sys" (whose file is the empty
// template every account starts from), and free of path separators and NUL characters. A
// sign-in that answers another name is treated as failed.
bool IsUsableAccountName(std::string_view account);

}  // namespace talvoro
