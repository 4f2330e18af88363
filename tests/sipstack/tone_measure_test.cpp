// The one audio check every call test relies on: it must pass a clean tone and fail one
// that is off frequency, interrupted or buried in noise.
#include <gtest/gtest.h>

#include <random>

#include "support/pulse_audio.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::HearsTone;
using test::kSoundRate;
using test::MakeTone;

constexpr double kTone = 1000;

// A tone of frequency, with two samples left out every slipEvery samples (none: 0), its last
// gapShare replaced by silence and white noise added at noiseShare of the tone's amplitude.
std::vector<std::int16_t> Recording(double frequency, double gapShare, double noiseShare,
                                    size_t slipEvery) {
    std::vector<std::int16_t> tone = MakeTone(frequency, 5000ms);
    std::vector<std::int16_t> samples;
    for (size_t i = 0; i < tone.size(); ++i)
        if (slipEvery == 0 || i % slipEvery >= 2) samples.push_back(tone[i]);
    std::fill(samples.end() - static_cast<long>(samples.size() * gapShare), samples.end(), 0);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 16384 * noiseShare / std::sqrt(2));
    for (auto& sample : samples)
        sample = static_cast<std::int16_t>(std::clamp(sample + noise(random), -32768.0, 32767.0));
    return samples;
}

TEST(HearsTone, PassesOnlyAClearTonePresentAlmostAllTheTime) {
    struct Case {
        const char* name;
        double frequency;
        double gapShare;
        double noiseShare;
        size_t slipEvery;
        bool heard;
    };
    const Case cases[] = {
        {"clean", kTone, 0, 0, 0, true},
        {"light noise (30 dB)", kTone, 0, 0.03, 0, true},
        {"1 % high", kTone * 1.01, 0, 0, 0, true},
        // A playback draining a backlog drops a sample now and then.
        {"slips every 20 ms", kTone, 0, 0, kSoundRate * 20 / 1000, true},
        {"slips every 5 ms", kTone, 0, 0, kSoundRate * 5 / 1000, false},
        {"3 % high", kTone * 1.03, 0, 0, 0, false},
        {"3 % low", kTone * 0.97, 0, 0, 0, false},
        {"missing a fifth of the time", kTone, 0.2, 0, 0, false},
        {"noisy (12 dB)", kTone, 0, 0.25, 0, false},
        {"silence", kTone, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        const auto verdict = HearsTone(
            Recording(c.frequency, c.gapShare, c.noiseShare, c.slipEvery), kTone, kSoundRate);
        EXPECT_EQ(static_cast<bool>(verdict), c.heard) << c.name << ": " << verdict.message();
    }
}

}  // namespace
}  // namespace talvoro
