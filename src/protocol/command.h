#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "protocol/request.h"

namespace talvoro {

// One exchange of a command operation: the request is filled in sending order, sent once,
// and the outputs are read from the answer as UTF-8 texts.
class Command {
  public:
    Command(std::uint8_t command, std::uint8_t commandOK,
            std::initializer_list<TCOMM_PARAMETER> params);
    // The usual opening: "User-Name" and "User-Password" first.
    static Command ForAccount(std::uint8_t command, std::uint8_t commandOK,
                              const std::string& account, const std::string& password,
                              std::initializer_list<TCOMM_PARAMETER> params = {});

    void Add(std::string_view name, const std::string& value);
    // Sent only when the value is not blank.
    void AddOptional(std::string_view name, const std::string& value);

    // Sends the request; true when the answer carries the command's own success code.
    bool Send();
    // Sends the request and returns the result message.
    std::string Run();
    const std::string& message() const { return request_.ReplayMessage; }
    // A text of the answer, converted to UTF-8 where it arrives in code page 936.
    std::string Read(std::string_view name) const;
    // "成功" followed by the answer's text `name`.
    std::string SuccessWith(std::string_view name) const;

  private:
    TCOMM_REQUEST request_;
};

}  // namespace talvoro
