#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/ini_file.h"

namespace talvoro {

// A moment on the monotonic clock, so that setting the system clock back cannot stretch an
// interval measured from it; empty until the first such moment.
using MonotonicMoment = std::optional<std::chrono::steady_clock::time_point>;

// True while `interval` (in whole seconds, its end included) has not passed since `last`.
bool WithinInterval(const MonotonicMoment& last, std::chrono::seconds interval);

// The process-wide record of the signed-in user and the current language. Texts are UTF-8.
struct ClientStateRecord {
    std::string loginName;
    std::string password;
    std::string account;
    std::string sipServer;
    std::string userType;
    std::string boundMobile;
    std::string transPhone;
    bool signedIn = false;
    bool switchingAccount = false;
    std::string language;
    IniFile langFile;
    int historyCount = 4;
    MonotonicMoment lastRegisterTime;
    MonotonicMoment lastConferenceTime;
    std::string agentCode;
    std::string agentKey;
    std::string userBrand;
};

extern ClientStateRecord ClientState;

}  // namespace talvoro
