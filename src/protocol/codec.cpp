/*
 * Builds and parses binary messages made of a start byte, a version byte, a little-endian 16-bit
 * total length, a command byte and sixteen reserved zero bytes, then attributes, then an end byte.
 * Each attribute is a type byte, a 16-bit little-endian length and the value. EncodeRequest and
 * EncodeResponse turn their inputs into attributes for EncodeMessage. DecodeMessage checks the
 * frame and splits it into attributes that FindAttribute searches, while ReadAttrInt and
 * ReadAttrText walk a raw byte range for one attribute. Text is converted between UTF-8 and code
 * page 936 according to the attribute type.
 */
#include "protocol/codec.h"

#include <algorithm>

#include "platform/codepage.h"
#include "protocol/text_helpers.h"

namespace talvoro {
namespace {

constexpr int kReservedSize = 16;
constexpr int kAttrHeaderSize = 3;
constexpr int kStatusSize = 4;

// Low byte first: 300 (0x012C) is written as 0x2C, then 0x01.
void PutUint16(TRegAry& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Reads a little-endian pair, so bytes 0x2C, 0x01 give 300; the caller makes sure `at + 1` is in
// range.
int Uint16At(std::span<const std::uint8_t> bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

// The attribute header at `pos`; the caller makes sure three bytes are there.
TCOMM_ATTRI HeaderAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
    TCOMM_ATTRI header;
    header.typeno = bytes[pos];
    header.length = static_cast<std::uint16_t>(Uint16At(bytes, pos + 1));
    return header;
}

// The value bytes of the first attribute of `typeno`, or nothing.
std::optional<std::span<const std::uint8_t>> FindValue(std::span<const std::uint8_t> body,
                                                       int start, std::uint8_t typeno, int end) {
    // `end` is an exclusive limit clamped to the body, and a negative start counts from zero. The
    // walk gives nothing at the first attribute whose length runs past the limit, so a match after
    // a damaged attribute is never found.
    const long limit = std::clamp<long>(end, 0, static_cast<long>(body.size()));
    long pos = std::max(start, 0);
    while (limit - pos >= kAttrHeaderSize) {
        const TCOMM_ATTRI header = HeaderAt(body, pos);
        const long value = pos + kAttrHeaderSize;
        if (value + header.length > limit) return std::nullopt;
        if (header.typeno == typeno) return body.subspan(value, header.length);
        pos = value + header.length;
    }
    return std::nullopt;
}

}  // namespace

std::string EncodeRequestValue(std::string_view name, std::string_view utf8Value) {
    // Values of types that are not UTF-8 on the wire go through TrimControls and are then
    // converted to code page 936; UTF-8 values pass unchanged.
    if (RequestValueIsUtf8(AttrTypeOf(name))) return std::string(utf8Value);
    return Utf8ToCp936(TrimControls(utf8Value));
}

std::string DecodeRequestValue(std::uint8_t typeno, std::string_view bytes) {
    if (RequestValueIsUtf8(typeno)) return std::string(bytes);
    return Cp936ToUtf8(bytes);
}

std::string EncodeResponseText(std::uint8_t typeno, std::string_view utf8) {
    if (ResponseTextIsUtf8(typeno)) return std::string(utf8);
    return Utf8ToCp936(utf8);
}

std::string DecodeResponseText(std::uint8_t typeno, std::string_view bytes) {
    if (ResponseTextIsUtf8(typeno)) return std::string(bytes);
    return Cp936ToUtf8(bytes);
}

std::optional<TRegAry> EncodeMessage(std::uint8_t command,
                                     std::span<const WireAttribute> attributes) {
    // The bytes before the first attribute plus the end byte, then three header bytes per
    // attribute: values of 4 and 10 bytes add 7 and 13. A message over kMaxMessageSize is refused
    // before anything is built.
    std::size_t total = kAttributesOffset + 1;
    for (const auto& attribute : attributes)
        total += kAttrHeaderSize + attribute.value.size();
    if (total > static_cast<std::size_t>(kMaxMessageSize)) return std::nullopt;

    TRegAry out;
    out.reserve(total);
    out.push_back(kStartByte);
    out.push_back(kVersionByte);
    // The length counts the whole message, start and end bytes included, which DecodeMessage
    // requires to equal the received size.
    PutUint16(out, total);
    out.push_back(command);
    out.insert(out.end(), kReservedSize, 0);
    for (const auto& attribute : attributes) {
        out.push_back(attribute.typeno);
        PutUint16(out, attribute.value.size());
        out.insert(out.end(), attribute.value.begin(), attribute.value.end());
    }
    out.push_back(kEndByte);
    return out;
}

std::optional<TRegAry> EncodeRequest(const TCOMM_REQUEST& request) {
    // A parameter count outside 0 to kParamSlots is refused.
    if (request.paramcount < 0 || request.paramcount > kParamSlots) return std::nullopt;
    std::vector<WireAttribute> attributes;
    for (int i = 0; i < request.paramcount; ++i) {
        const auto& param = request.paramin[i];
        attributes.push_back({AttrTypeOf(param.name), EncodeRequestValue(param.name, param.value)});
    }
    return EncodeMessage(request.command, attributes);
}

std::optional<TRegAry> EncodeResponse(std::uint8_t command, std::int32_t status,
                                      std::span<const WireAttribute> attributes) {
    std::vector<WireAttribute> all;
    all.reserve(attributes.size() + 1);
    // The status travels as the first attribute, four bytes low first: -1 becomes FF FF FF FF, and
    // 258 becomes 02 01 00 00.
    std::string statusBytes(kStatusSize, '\0');
    const auto code = static_cast<std::uint32_t>(status);
    for (int i = 0; i < kStatusSize; ++i)
        statusBytes[i] = static_cast<char>(code >> (8 * i));
    all.push_back({kReplayStatusType, statusBytes});
    all.insert(all.end(), attributes.begin(), attributes.end());
    return EncodeMessage(command, all);
}

std::optional<DecodedMessage> DecodeMessage(std::span<const std::uint8_t> message) {
    const std::size_t size = message.size();
    // The message must be no shorter than the header and end byte and no longer than
    // kMaxMessageSize, and its length field must equal its actual size.
    if (size < static_cast<std::size_t>(kAttributesOffset + 1) || size > kMaxMessageSize)
        return std::nullopt;
    if (message[0] != kStartByte || message[1] != kVersionByte || message[size - 1] != kEndByte ||
        static_cast<std::size_t>(Uint16At(message, 2)) != size)
        return std::nullopt;

    DecodedMessage decoded;
    decoded.command = message[4];
    std::size_t pos = kAttributesOffset;
    const std::size_t end = size - 1;
    // Attributes run up to the end byte. A header or value that crosses it rejects the whole
    // message rather than returning part of it, and attributes of the same type are all kept in
    // order.
    while (pos < end) {
        if (end - pos < kAttrHeaderSize) return std::nullopt;
        const TCOMM_ATTRI header = HeaderAt(message, pos);
        const std::size_t value = pos + kAttrHeaderSize;
        if (header.length > end - value) return std::nullopt;
        decoded.attributes.push_back(
            {header.typeno,
             std::string(reinterpret_cast<const char*>(&message[value]), header.length)});
        pos = value + header.length;
    }
    return decoded;
}

// Returns the first attribute of `typeno`, or null; the pointer stays good only while `message`'s
// attribute list is unchanged.
const WireAttribute* FindAttribute(const DecodedMessage& message, std::uint8_t typeno) {
    auto it = std::find_if(message.attributes.begin(), message.attributes.end(),
                           [typeno](const WireAttribute& a) { return a.typeno == typeno; });
    return it == message.attributes.end() ? nullptr : &*it;
}

std::int32_t ReadAttrInt(std::span<const std::uint8_t> body, int start, std::uint8_t typeno,
                         int end) {
    auto value = FindValue(body, start, typeno, end);
    // A missing attribute and one longer than four bytes both give 0, the same as a stored zero.
    // Shorter values are read low byte first and zero-extended: bytes 34 12 give 4660, and FF FF
    // FF FF gives -1.
    if (!value || value->size() > kStatusSize) return 0;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < value->size(); ++i)
        number |= static_cast<std::uint32_t>((*value)[i]) << (8 * i);
    return static_cast<std::int32_t>(number);
}

std::string ReadAttrText(std::span<const std::uint8_t> body, int start, std::uint8_t typeno,
                         int end) {
    // Returns the raw bytes without any code page conversion; a missing attribute and an empty one
    // both give the empty text.
    auto value = FindValue(body, start, typeno, end);
    if (!value) return {};
    return std::string(value->begin(), value->end());
}

}  // namespace talvoro
