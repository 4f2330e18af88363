// The echo canceller's media filter alone, fed what the speaker plays and what the microphone
// hears in 10-ms frames, as the media library's audio graph feeds it: the echo must go, and
// the user's voice must pass whole and steady.
#include <gtest/gtest.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msqueue.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "sipstack/echo_canceller.h"

namespace sipstack {
namespace {

constexpr int kFramesPerSecond = 100;
// What the filter may take to settle: the echo's delay is measured over a second of sound.
constexpr int kSettleFrames = 3 * kFramesPerSecond;

// A sample through G.711 mu-law and back: a tone comes out with harmonics of its own.
std::int16_t ThroughMuLaw(std::int16_t sample) {
    constexpr int kBias = 0x84;
    const int magnitude = std::min(std::abs(static_cast<int>(sample)), 32635) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    const int decoded = (((mantissa << 3) + kBias) << exponent) - kBias;
    return static_cast<std::int16_t>(sample < 0 ? -decoded : decoded);
}

// What each side says, one sample at a time.
struct Room {
    // The far end: a 1100 Hz tone that reached the client through G.711, or speech-like talk
    // whose pitch changes every 100-300 ms.
    bool farEndTalks = false;
    // The microphone hears the speaker 250 ms late and 10 dB down, or not at all.
    bool echo = false;
    // The user: a 700 Hz tone (a harmonic of the G.711 tone's distortion), or silent.
    bool userTalks = false;
};

class Call {
  public:
    Call(const Room& room, int rate) : room_(room), rate_(rate) {}

    std::int16_t Speaker() {
        const double t = static_cast<double>(n_) / rate_;
        double sample = 0;
        if (room_.farEndTalks) {
            if (--pitchLeft_ <= 0) {
                pitch_ = std::uniform_real_distribution<double>(150, 400)(random_);
                pitchLeft_ = rate_ * std::uniform_int_distribution<int>(100, 300)(random_) / 1000;
            }
            phase_ += 2 * std::numbers::pi * pitch_ / rate_;
            sample =
                0.25 * (std::sin(phase_) + 0.5 * std::sin(2 * phase_) + 0.3 * std::sin(3 * phase_));
        } else {
            sample = 0.3 * std::sin(2 * std::numbers::pi * 1100 * t);
        }
        played_.push_back(sample);
        const auto scaled = static_cast<std::int16_t>(std::lround(sample * 32767));
        return room_.farEndTalks ? scaled : ThroughMuLaw(scaled);
    }

    std::int16_t Microphone() {
        const double t = static_cast<double>(n_++) / rate_;
        const size_t delay = static_cast<size_t>(rate_) / 4;
        double sample = 0;
        if (room_.echo && played_.size() > delay) sample += 0.3 * played_[played_.size() - delay];
        if (room_.userTalks) sample += kVoice * std::sin(2 * std::numbers::pi * 700 * t);
        return static_cast<std::int16_t>(std::lround(sample * 32767));
    }

    static constexpr double kVoice = 0.3;

  private:
    Room room_;
    int rate_;
    long n_ = 0;
    std::vector<double> played_;
    std::mt19937 random_{40};
    double pitch_ = 200, phase_ = 0;
    int pitchLeft_ = 0;
};

mblk_t* Block(const std::vector<std::int16_t>& samples) {
    const size_t bytes = samples.size() * sizeof(std::int16_t);
    mblk_t* block = allocb(bytes, 0);
    std::copy_n(reinterpret_cast<const uint8_t*>(samples.data()), bytes, block->b_wptr);
    block->b_wptr += bytes;
    return block;
}

double Rms(const std::int16_t* samples, size_t count) {
    double squares = 0;
    for (size_t i = 0; i < count; ++i)
        squares += static_cast<double>(samples[i]) * samples[i];
    return count ? std::sqrt(squares / count) / 32768 : 0;
}

// After the filter has settled: how loud the microphone's sound was, and how loud each
// 10-ms frame of it is as the filter passes it on, as shares of full scale; and what it passed
// on in the last second.
struct Levels {
    double heard = 0;
    std::vector<double> cleaned;
    std::vector<double> lastSecond;
};

Levels Cancel(const Room& room, int rate, int seconds = 8) {
    MSFactory* factory = ms_factory_new();
    RegisterEchoCanceller(factory);
    MSFilter* filter = ms_factory_create_filter_from_name(factory, kEchoCancellerName);
    ms_filter_call_method(filter, MS_FILTER_SET_SAMPLE_RATE, &rate);
    MSQueue inputs[2], outputs[2];
    for (int i = 0; i < 2; ++i) {
        ms_queue_init(&inputs[i]);
        ms_queue_init(&outputs[i]);
        filter->inputs[i] = &inputs[i];
        filter->outputs[i] = &outputs[i];
    }
    filter->desc->preprocess(filter);

    Call call(room, rate);
    const size_t frame = static_cast<size_t>(rate / kFramesPerSecond);
    std::vector<std::int16_t> speaker(frame), microphone(frame);
    Levels levels;
    double heardSquares = 0;
    const int frames = seconds * kFramesPerSecond;
    for (int f = 0; f < frames; ++f) {
        for (size_t i = 0; i < frame; ++i) {
            speaker[i] = call.Speaker();
            microphone[i] = call.Microphone();
        }
        ms_queue_put(&inputs[0], Block(speaker));
        ms_queue_put(&inputs[1], Block(microphone));
        const double heard = Rms(microphone.data(), frame);
        if (f >= kSettleFrames) heardSquares += heard * heard;
        filter->desc->process(filter);
        ms_queue_flush(&outputs[0]);
        while (mblk_t* m = ms_queue_get(&outputs[1])) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(m->b_rptr);
            const size_t count = static_cast<size_t>(m->b_wptr - m->b_rptr) / sizeof(*samples);
            if (f >= kSettleFrames) levels.cleaned.push_back(Rms(samples, count));
            if (f >= frames - kFramesPerSecond) {
                for (size_t i = 0; i < count; ++i)
                    levels.lastSecond.push_back(samples[i] / 32768.0);
            }
            freemsg(m);
        }
    }
    levels.heard = std::sqrt(heardSquares / (frames - kSettleFrames));
    for (int i = 0; i < 2; ++i) {
        ms_queue_flush(&inputs[i]);
        ms_queue_flush(&outputs[i]);
    }
    ms_filter_destroy(filter);
    ms_factory_destroy(factory);
    return levels;
}

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<size_t>(share * (values.size() - 1))];
}

class EchoFilter : public ::testing::TestWithParam<int> {};

// The user talks over a far end whose G.711 distortion has a faint harmonic at the voice's
// pitch and no echo comes back: the voice must pass whole in every frame. The canceller's
// suppressor, which follows how alike the two sides sound and not how loud they are, cut it
// to an eighth and let it through in bursts.
TEST_P(EchoFilter, KeepsTheVoiceOverAFaintFarEndSoundAtItsPitch) {
    const Levels levels =
        Cancel({.farEndTalks = false, .echo = false, .userTalks = true}, GetParam());
    ASSERT_FALSE(levels.cleaned.empty());
    EXPECT_GE(Percentile(levels.cleaned, 0.01), 0.8 * levels.heard);
    EXPECT_LE(Percentile(levels.cleaned, 1), 1.1 * levels.heard);
}

// The power of one frequency in a sound, and of everything else.
struct Tone {
    double power = 0;
    double rest = 0;
};

Tone Split(const std::vector<double>& samples, double frequency, int rate) {
    std::complex<double> sum = 0;
    double total = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        sum += samples[i] * std::polar(1.0, -2 * std::numbers::pi * frequency * i / rate);
        total += samples[i] * samples[i];
    }
    const double n = static_cast<double>(std::max<size_t>(samples.size(), 1));
    const double power = 2 * std::norm(sum) / (n * n);
    return {power, std::max(total / n - power, 0.0)};
}

// The same over a long call: the canceller's adaptive filter, learning from the user's voice
// where the far end's faint harmonic shares its pitch, took ever more of the voice and sent
// ever more of the far end's own sound back to it (10 dB under the voice after 30 s).
TEST_P(EchoFilter, SendsNothingOfTheFarEndBackOverALongCall) {
    const int rate = GetParam();
    const Levels levels =
        Cancel({.farEndTalks = false, .echo = false, .userTalks = true}, rate, 30);
    const Tone voice = Split(levels.lastSecond, 700, rate);
    EXPECT_GE(std::sqrt(voice.power), 0.9 * levels.heard);
    EXPECT_GE(10 * std::log10(voice.power / (voice.rest + 1e-12)), 30);
}

// The far end talks alone and its echo comes back: the filter removes at least 25 dB of it,
// at the call's rate or resampled to 16 kHz for a faster call.
TEST_P(EchoFilter, RemovesTheEcho) {
    const Levels levels =
        Cancel({.farEndTalks = true, .echo = true, .userTalks = false}, GetParam());
    double squares = 0;
    for (const double level : levels.cleaned)
        squares += level * level;
    const double left = std::sqrt(squares / std::max<size_t>(levels.cleaned.size(), 1));
    EXPECT_GE(20 * std::log10(levels.heard / (left + 1e-9)), 25);
}

INSTANTIATE_TEST_SUITE_P(CallRates, EchoFilter, ::testing::Values(8000, 48000));

}  // namespace
}  // namespace sipstack
