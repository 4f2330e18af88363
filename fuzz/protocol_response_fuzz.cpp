// Feeds arbitrary bytes to everything that reads a platform answer: the attribute search
// with any start and end offsets, the message decoder, the text conversions and the
// profile-list parser. Nothing may read outside the input or fail a sanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/codec.h"
#include "protocol/text_helpers.h"

namespace {

int Int16At(const std::uint8_t* data) {
    return static_cast<std::int16_t>(data[0] | (data[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvoro;
    const std::span<const std::uint8_t> body(data, size);
    const int length = static_cast<int>(size);

    // The reads the client makes: from the attribute offset to the end of the body.
    for (std::uint8_t typeno : {kReplayStatusType, std::uint8_t{1}, std::uint8_t{72}}) {
        ReadAttrInt(body, kAttributesOffset, typeno, length);
        const std::string text = ReadAttrText(body, kAttributesOffset, typeno, length);
        DecodeResponseText(typeno, text);
        TITEMPROFILES profiles;
        ParseProfiles(text, profiles);
    }
    // Any offsets at all, taken from the first bytes.
    if (size >= 5) {
        const auto rest = body.subspan(5);
        ReadAttrInt(rest, Int16At(data), data[4], Int16At(data + 2));
        ReadAttrText(rest, Int16At(data), data[4], Int16At(data + 2));
    }
    if (auto message = DecodeMessage(body)) {
        // What decodes must encode back to the same bytes, the reserved block aside (the
        // encoder writes it as zeros).
        auto again = EncodeMessage(message->command, message->attributes);
        if (!again || again->size() != size) __builtin_trap();
        std::copy(data + 5, data + kAttributesOffset, again->begin() + 5);
        if (!std::equal(again->begin(), again->end(), data)) __builtin_trap();
    }
    return 0;
}
