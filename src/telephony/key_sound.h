#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace talvoro {

// A wave file's 16-bit PCM samples, as the key sounds are stored.
struct WavSound {
    int channels = 0;
    int rate = 0;
    std::vector<std::int16_t> samples;  // interleaved
};

// Reads a RIFF/WAVE file of 16-bit PCM with at least one sample; nothing for any other
// content.
std::optional<WavSound> ParseWav(std::string_view bytes);

// The keypad's click: plays a short wave file on the default sound device without waiting
// for it. A new sound stops the one still playing. Without a sound device, or with a file
// that is missing or not 16-bit PCM, it stays silent.
class KeySound {
  public:
    KeySound() = default;
    ~KeySound();
    KeySound(const KeySound&) = delete;
    KeySound& operator=(const KeySound&) = delete;

    void Play(const std::filesystem::path& file);
    void Stop();

  private:
    std::thread player_;
    std::atomic<bool> stop_{false};
};

}  // namespace talvoro
