#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/folders.h"
#include "support/temp_dir.h"
#include "telephony/key_sound.h"

namespace talvoro {
namespace {

std::string Wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                std::uint16_t bits, const std::string& data, bool extraChunk = false) {
    auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
    auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<char*>(&v), 2); };
    std::string fmt = le16(format) + le16(channels) + le32(rate) +
                      le32(rate * channels * bits / 8) +
                      le16(static_cast<std::uint16_t>(channels * bits / 8)) + le16(bits);
    std::string body = "WAVE" + std::string("fmt ") + le32(16) + fmt;
    if (extraChunk) body += "LIST" + le32(3) + "abc" + std::string(1, '\0');  // odd size, padded
    body += "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(ParseWav, ReadsSixteenBitPcmAndRefusesTheRest) {
    const std::string samples("\x01\x00\xff\x7f", 4);
    auto sound = ParseWav(Wav(1, 1, 16000, 16, samples, true));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->channels, 1);
    EXPECT_EQ(sound->rate, 16000);
    EXPECT_EQ(sound->samples, (std::vector<std::int16_t>{1, 32767}));

    struct Case {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + Wav(1, 1, 8000, 16, samples).substr(4)},
        {"compressed", Wav(3, 1, 8000, 16, samples)},
        {"8-bit", Wav(1, 1, 8000, 8, samples)},
        {"no channels", Wav(1, 0, 8000, 16, samples)},
        {"data past the end", Wav(1, 1, 8000, 16, samples).substr(0, 44)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(ParseWav(c.bytes)) << c.what;
}

// Without a sound device, as on the test machines, playing is silent.
TEST(KeySound, PlaysTheShippedSoundsAndIgnoresAMissingFile) {
    for (const char* name : {"keypress.wav", "keypressC.wav"}) {
        std::ifstream in(ProgramFolder() / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(ParseWav(bytes)) << name;
    }
    KeySound sound;
    for (int i = 0; i < 5; ++i)
        sound.Play(ProgramFolder() / "keypress.wav");
    sound.Play("/nonexistent.wav");
    sound.Stop();
}

}  // namespace
}  // namespace talvoro
