/*
 * Checks the WAV reader ParseWav and the KeySound player. Wav builds a RIFF file in memory with a
 * 16-byte fmt chunk, an optional odd-sized chunk and a data chunk, so each refused case changes
 * one header field or cuts the file. The device tests point ALSA's default PCM at a raw file
 * through ALSA_CONFIG_PATH and compare what lands there with the samples ParseWav reads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/folders.h"
#include "support/temp_dir.h"
#include "telephony/key_sound.h"

namespace talvoro {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::string Wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                std::uint16_t bits, const std::string& data, bool extraChunk = false) {
    auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
    auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<char*>(&v), 2); };
    // Byte rate is rate * channels * bits / 8 and block align is channels * bits / 8: for 16000 Hz
    // mono 16-bit, 32000 and 2.
    std::string fmt = le16(format) + le16(channels) + le32(rate) +
                      le32(rate * channels * bits / 8) +
                      le16(static_cast<std::uint16_t>(channels * bits / 8)) + le16(bits);
    std::string body = "WAVE" + std::string("fmt ") + le32(16) + fmt;
    // The three-byte chunk takes one pad byte, so the parser has to skip the size plus one to find
    // "data".
    if (extraChunk) body += "LIST" + le32(3) + "abc" + std::string(1, '\0');  // odd size, padded
    body += "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
    // The RIFF size counts every byte after the size field.
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(ParseWav, ReadsSixteenBitPcmAndRefusesTheRest) {
    // Read as little-endian 16-bit values, these four bytes give 1 and 32767.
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

// The default sound device is pointed at a file for this test (ALSA's "file" plugin over a
// null device), so what reaches the device can be read back.
class KeySoundOnDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        // The "file" plugin with raw format writes played frames unchanged into played_, and the
        // null slave discards the sound.
        WriteFileBytes(
            dir_.path() / "asound.conf",
            "pcm.!default { type file; slave.pcm { type null }; format \"raw\"; file \"" +
                played_.string() + "\" }\n");
        setenv("ALSA_CONFIG_PATH", (dir_.path() / "asound.conf").c_str(), 1);
    }
    void TearDown() override { unsetenv("ALSA_CONFIG_PATH"); }

    // What the device has received once `bytes` have arrived or ten seconds have passed.
    std::string Played(size_t bytes) const {
        // Polls every 10 ms and returns whatever the file holds at the deadline, so a short write
        // fails the comparison instead of the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto arrived = [&] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(played_, ec);
            return !ec && size >= bytes;
        };
        while (!arrived() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFileBytes(played_);
    }

    TempDir dir_;
    std::filesystem::path played_ = dir_.path() / "played.raw";
};

TEST_F(KeySoundOnDevice, PlaysTheShippedSoundsSampleForSample) {
    for (const char* name : {"keypress.wav", "keypressC.wav"}) {
        SCOPED_TRACE(name);
        // Removed first, so bytes left from the previous sound are not counted.
        std::filesystem::remove(played_);
        const auto sound = ParseWav(ReadFileBytes(ProgramFolder() / name));
        ASSERT_TRUE(sound);
        // Each int16 sample is two bytes, hence size * 2.
        const std::string samples(reinterpret_cast<const char*>(sound->samples.data()),
                                  sound->samples.size() * 2);
        KeySound player;
        player.Play(ProgramFolder() / name);
        EXPECT_EQ(Played(samples.size()), samples);
    }
}

TEST_F(KeySoundOnDevice, MissingOrUnplayableFileSendsNothing) {
    KeySound player;
    player.Play("/nonexistent.wav");
    WriteFileBytes(dir_.path() / "eight-bit.wav", Wav(1, 1, 8000, 8, "abcd"));
    player.Play(dir_.path() / "eight-bit.wav");
    player.Stop();
    // Stop is called before the check, and neither file may have opened the device's output file.
    EXPECT_FALSE(std::filesystem::exists(played_));
}

// A rate below 100 frames a second once made the player loop forever on empty pieces.
TEST_F(KeySoundOnDevice, VeryLowRateStillPlaysToTheEnd) {
    // Three mono samples at 50 frames a second; all six bytes must reach the device.
    const std::string samples("\x01\x00\x02\x00\x03\x00", 6);
    WriteFileBytes(dir_.path() / "slow.wav", Wav(1, 1, 50, 16, samples));
    KeySound player;
    player.Play(dir_.path() / "slow.wav");
    EXPECT_EQ(Played(samples.size()), samples);
}

}  // namespace
}  // namespace talvoro
