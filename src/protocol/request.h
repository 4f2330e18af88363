#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record of one platform exchange and the attribute dictionary. Names and values are
// UTF-8 inside the program; the codec converts values where they leave or enter it.
namespace talvoro {

// One encoded message: a request while it is built, or a response body.
using TRegAry = std::vector<std::uint8_t>;

struct TCOMM_PARAMETER {
    std::string name;   // a dictionary name
    std::string value;  // always text
};

// A command fills at most this many parameters; the send operation appends
// "Accept-Language" in the one slot left.
inline constexpr int kCommandParamLimit = 10;
inline constexpr int kParamSlots = kCommandParamLimit + 1;

struct TCOMM_REQUEST {
    std::uint8_t command = 0;
    std::uint8_t commandOK = 0;  // the result code that means success for `command`
    std::int32_t paramcount = 0;
    std::array<TCOMM_PARAMETER, kParamSlots> paramin;
    TRegAry Response;            // empty after a transport failure
    std::int32_t ReplayLen = 0;  // byte length of `Response`
    std::int32_t ReplayStatus = 0;
    std::string ReplayMessage;  // "成功" on success, else the result text of the code
};

// The three-byte header of one attribute as it lies in a message.
struct TCOMM_ATTRI {
    std::uint8_t typeno = 0;
    std::uint16_t length = 0;
    std::int32_t intvalue = 0;
    std::string textvalue;
};

// The type number of an attribute name, compared byte for byte; 0 for an unknown name.
std::uint8_t AttrTypeOf(std::string_view name);

// The name of a type number; empty for 0 and numbers beyond the dictionary.
std::string_view AttrNameOf(std::uint8_t typeno);

inline constexpr std::uint8_t kAttrCount = 84;

// How a request carries a value: trimmed in code page 936, or UTF-8 as it stands.
bool RequestValueIsUtf8(std::uint8_t typeno);

// Response texts that the platform sends in UTF-8 (lists, descriptions, promotions, ads);
// every other response text arrives in code page 936.
bool ResponseTextIsUtf8(std::uint8_t typeno);

}  // namespace talvoro
