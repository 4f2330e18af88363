#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/request.h"

// The platform's binary message, for both ends of an exchange:
//   D6 01 <total length, 16-bit LE> <command> <16 zero bytes> <attributes> 6D
// and each attribute is <type number> <value length, 16-bit LE> <value bytes>.
// No HTTP in here: a client and a server use the same functions.
namespace talvoro {

inline constexpr std::uint8_t kStartByte = 0xD6;
inline constexpr std::uint8_t kVersionByte = 0x01;
inline constexpr std::uint8_t kEndByte = 0x6D;
inline constexpr int kAttributesOffset = 21;  // start byte, version, length, command, reserved
inline constexpr int kMaxMessageSize = 65535;
inline constexpr std::uint8_t kReplayStatusType = 3;

// One attribute as it travels: its type number and its value bytes.
struct WireAttribute {
    std::uint8_t typeno = 0;
    std::string value;
    bool operator==(const WireAttribute&) const = default;
};

struct DecodedMessage {
    std::uint8_t command = 0;
    std::vector<WireAttribute> attributes;  // in message order
};

inline std::span<const std::uint8_t> AsBytes(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The value bytes a request sends for `utf8Value` under the attribute `name`: "Msg",
// "User-message" and "Name" go out in UTF-8 as they stand; every other value is trimmed of
// leading and trailing bytes up to 32 and goes out in code page 936.
std::string EncodeRequestValue(std::string_view name, std::string_view utf8Value);

// The reverse, for a server reading a request value: UTF-8 for the three UTF-8 attributes,
// otherwise code page 936 converted to UTF-8.
std::string DecodeRequestValue(std::uint8_t typeno, std::string_view bytes);

// A response text value: code page 936 on the wire, except the attributes the platform
// sends in UTF-8 (ResponseTextIsUtf8), which travel as they are.
std::string EncodeResponseText(std::uint8_t typeno, std::string_view utf8);
std::string DecodeResponseText(std::uint8_t typeno, std::string_view bytes);

// A whole message; nothing when it would exceed kMaxMessageSize bytes.
std::optional<TRegAry> EncodeMessage(std::uint8_t command,
                                     std::span<const WireAttribute> attributes);

// The request message of `request`: its parameters 0 … paramcount-1, values encoded with
// EncodeRequestValue. Nothing when paramcount is out of 0 … kParamSlots or the message is
// too long.
std::optional<TRegAry> EncodeRequest(const TCOMM_REQUEST& request);

// A response message: "Replay-Status" first, as a four-byte little-endian number, then
// `attributes`. Nothing when the message would be too long.
std::optional<TRegAry> EncodeResponse(std::uint8_t command, std::int32_t status,
                                      std::span<const WireAttribute> attributes);

// Splits a well-formed message: start byte, version, a length field equal to the size, the
// end byte, and attributes that fill the space between header and end byte exactly.
// Nothing for anything else.
std::optional<DecodedMessage> DecodeMessage(std::span<const std::uint8_t> message);

// The first attribute of `typeno` in `message`, or null.
const WireAttribute* FindAttribute(const DecodedMessage& message, std::uint8_t typeno);

// Search `body` from `start` to `end` (clamped to the body) for the first attribute of
// `typeno`. An attribute whose value would run past `end` counts as absent; nothing is ever
// read outside the body.
// ReadAttrInt: the value as an unsigned little-endian number of 1 to 4 bytes; 0 when the
// attribute is absent or its value is empty or longer than 4 bytes.
std::int32_t ReadAttrInt(std::span<const std::uint8_t> body, int start, std::uint8_t typeno,
                         int end);
// ReadAttrText: the value bytes as they are; empty when absent.
std::string ReadAttrText(std::span<const std::uint8_t> body, int start, std::uint8_t typeno,
                         int end);

}  // namespace talvoro
