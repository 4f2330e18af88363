#pragma once

#include <chrono>
#include <string>

#include "platform/ini_file.h"

namespace talvoro {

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
    std::chrono::system_clock::time_point lastRegisterTime;
    std::chrono::system_clock::time_point lastConferenceTime;
    std::string agentCode;
    std::string agentKey;
    std::string userBrand;
};

extern ClientStateRecord ClientState;

}  // namespace talvoro
