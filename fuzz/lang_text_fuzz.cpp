// The decoder of the scrambled information pages on any text: a clear refusal or the
// bytes, and scrambling any bytes decodes back to them.
#include <stdexcept>

#include "fuzz_input.h"
#include "shell/language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = talvoro::fuzz::AsText(data, size);
    try {
        const std::string decoded = talvoro::DecodeLangText(text);
        if (decoded.size() != size / 2) __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
    if (talvoro::DecodeLangText(talvoro::EncodeLangText(text)) != text) __builtin_trap();
    return 0;
}
