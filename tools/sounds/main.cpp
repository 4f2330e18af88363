// Writes the call sounds the client plays (ring, ringback, busy) as 16-bit mono wave files,
// each made of sine bursts: talvoro-sounds OUTDIR.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "call_sounds.h"

namespace {

using namespace talvoro::sounds;

constexpr int kRate = 16000;
constexpr double kAmplitude = 0.5;
// Each burst fades in and out over 5 ms, so that its edges do not click.
constexpr double kFadeSeconds = 0.005;

struct Burst {
    double frequency;  // 0: silence
    double seconds;
};

struct Sound {
    const char* file;
    std::vector<Burst> bursts;
};

// The engine repeats the ring and the ringback with a pause of its own after each play.
const Sound kSounds[] = {
    {"ring.wav", {{kRingFrequency, 0.4}, {0, 0.2}, {kRingFrequency, 0.4}}},
    {"ringback.wav", {{kRingbackFrequency, 1.0}}},
    {"busy.wav",
     {{kBusyFrequency, 0.35},
      {0, 0.35},
      {kBusyFrequency, 0.35},
      {0, 0.35},
      {kBusyFrequency, 0.35},
      {0, 0.35}}},
};

std::vector<std::int16_t> Render(const std::vector<Burst>& bursts) {
    std::vector<std::int16_t> samples;
    for (const Burst& burst : bursts) {
        const auto length = static_cast<size_t>(std::lround(burst.seconds * kRate));
        const double fade = kFadeSeconds * kRate;
        for (size_t i = 0; i < length; ++i) {
            double value = 0;
            if (burst.frequency > 0) {
                const double edge = std::min({1.0, static_cast<double>(i) / fade,
                                              static_cast<double>(length - 1 - i) / fade});
                value = kAmplitude * edge *
                        std::sin(2 * std::numbers::pi * burst.frequency * i / kRate);
            }
            samples.push_back(static_cast<std::int16_t>(std::lround(32767 * value)));
        }
    }
    return samples;
}

void Put(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    Put(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    Put(out, 16, 4);         // format chunk size
    Put(out, 1, 2);          // PCM
    Put(out, 1, 2);          // mono
    Put(out, kRate, 4);      // sample rate
    Put(out, kRate * 2, 4);  // bytes per second
    Put(out, 2, 2);          // bytes per frame
    Put(out, 16, 2);         // bits per sample
    out.write("data", 4);
    Put(out, dataBytes, 4);
    for (std::int16_t sample : samples)
        Put(out, static_cast<std::uint16_t>(sample), 2);
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvoro-sounds OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    for (const Sound& sound : kSounds) {
        if (!WriteWav(dir / sound.file, Render(sound.bursts))) {
            std::fprintf(stderr, "talvoro-sounds: cannot write %s\n", (dir / sound.file).c_str());
            return 1;
        }
    }
    return 0;
}
