/*
 * Builds one platform request in sending order, sends it through SendCommand and reads answer
 * texts from the stored response. Add and AddOptional fill the request's parameter slots, Send or
 * Run performs the exchange, and Read and SuccessWith then pull attributes out of the response
 * body.
 */
#include "protocol/command.h"

#include "protocol/codec.h"
#include "protocol/exchange.h"
#include "protocol/result_text.h"
#include "protocol/text_helpers.h"

namespace talvoro {

Command::Command(std::uint8_t command, std::uint8_t commandOK,
                 std::initializer_list<TCOMM_PARAMETER> params) {
    request_.command = command;
    request_.commandOK = commandOK;
    for (const auto& param : params)
        Add(param.name, param.value);
}

Command Command::ForAccount(std::uint8_t command, std::uint8_t commandOK,
                            const std::string& account, const std::string& password,
                            std::initializer_list<TCOMM_PARAMETER> params) {
    Command out(command, commandOK, {{"User-Name", account}, {"User-Password", password}});
    for (const auto& param : params)
        out.Add(param.name, param.value);
    return out;
}

void Command::Add(std::string_view name, const std::string& value) {
    // Fills the next free slot and advances paramcount, so parameters go out in the order they
    // were added.
    request_.paramin.at(request_.paramcount++) = {std::string(name), value};
}

void Command::AddOptional(std::string_view name, const std::string& value) {
    if (!TrimControls(value).empty()) Add(name, value);
}

bool Command::Send() {
    // SendCommand appends an "Accept-Language" parameter on every call, so sending the same
    // Command twice carries it twice.
    SendCommand(request_);
    return IsSuccess(request_.ReplayMessage);
}

std::string Command::Run() {
    Send();
    return request_.ReplayMessage;
}

std::string Command::Read(std::string_view name) const {
    const std::uint8_t typeno = AttrTypeOf(name);
    return DecodeResponseText(
        typeno, ReadAttrText(request_.Response, kAttributesOffset, typeno, request_.ReplayLen));
}

std::string Command::SuccessWith(std::string_view name) const {
    return std::string(kSuccess) + Read(name);
}

}  // namespace talvoro
