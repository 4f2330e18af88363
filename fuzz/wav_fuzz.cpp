// The key-sound reader on any file: 16-bit PCM or nothing, and never a format the player
// cannot play in pieces.
#include "fuzz_input.h"
#include "telephony/key_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto sound = talvoro::ParseWav(talvoro::fuzz::AsText(data, size));
    if (sound && (sound->channels <= 0 || sound->rate <= 0 || sound->samples.size() * 2 > size))
        __builtin_trap();
    return 0;
}
