#include "sipstack/echo_canceller.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <speex/speex_resampler.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

// Two of the canceller's steps are process-wide hooks that the library sets again whenever a
// canceller starts, so the filter sets them before every frame: the suppression after its
// adaptive filter, and the scaling of what that filter failed to cancel into its next change.
constexpr int kBins = 65;  // its spectrum: 64-sample blocks
extern "C" {
extern void (*WebRtcAec_OverdriveAndSuppress)(AecCore* aec, float gains[kBins],
                                              const float bandGain, float spectrum[2][kBins]);
extern void (*WebRtcAec_ScaleErrorSignal)(AecCore* aec, float error[2][kBins]);
}

namespace sipstack {
namespace {

// How sharply the suppressor cuts a bin that carries echo: its gain to this power.
constexpr float kOverdrive = 4;

// For each bin of the frame being cancelled, the least gain it keeps: the share of the
// microphone's sound there that the far end's cannot account for. Set before each frame.
thread_local const float* tLeastGains = nullptr;

// The library pulls every bin's gain down toward that of the band where the echo is
// strongest, so a user talking over the far end loses the voice in bands the far end leaves
// quiet. Here each bin keeps its own gain: echo is cut where it is, and the user's voice
// elsewhere passes. The library's gain follows how alike the far end and the microphone
// sound, whatever their levels, so a faint far-end sound at the voice's pitch (a codec's
// distortion of a tone) would cut the voice: no bin loses more than what could be echo.
// The comfort noise that the library adds next follows the gain each bin kept.
void SuppressEachBin(AecCore*, float gains[kBins], const float, float spectrum[2][kBins]) {
    for (int bin = 0; bin < kBins; ++bin) {
        const float gain = std::max(std::pow(gains[bin], kOverdrive), tLeastGains[bin]);
        gains[bin] = std::max(gains[bin], gain);
        spectrum[0][bin] *= gain;
        // The library's transform leaves the imaginary parts with their sign flipped.
        spectrum[1][bin] *= -gain;
    }
}

// The library's own scaling, kept when LearnOnlyFromEcho takes its place.
void (*gScaleError)(AecCore*, float[2][kBins]) = nullptr;

// The adaptive filter learns from what it fails to cancel. Where the microphone's sound
// cannot all be echo, that is the user's voice: a far-end sound at the voice's pitch, however
// faint, would be raised until it cancels the voice, and the far end's other sounds raised
// with it come out in what the far end hears. Those bins teach the filter nothing.
void LearnOnlyFromEcho(AecCore* aec, float error[2][kBins]) {
    gScaleError(aec, error);
    for (int bin = 0; bin < kBins; ++bin) {
        if (tLeastGains[bin] > 0) error[0][bin] = error[1][bin] = 0;
    }
}

// Puts the filter's own steps in the library's place.
void UseOwnSteps() {
    if (WebRtcAec_ScaleErrorSignal != &LearnOnlyFromEcho) {
        gScaleError = WebRtcAec_ScaleErrorSignal;
        WebRtcAec_ScaleErrorSignal = &LearnOnlyFromEcho;
    }
    WebRtcAec_OverdriveAndSuppress = &SuppressEachBin;
}

constexpr int kFramesPerSecond = 100;  // the library works on 10-ms frames

// The echo's delay until it has been measured: what the sound server's playback and capture
// buffers usually hold between the speaker's sound reaching this filter and its echo
// coming back.
constexpr int kUsualDelayFrames = 25;

// What a 10-ms frame sounds like, coarsely: how loud it is and how often it crosses zero
// (which follows the pitch and the kind of sound).
struct Sound {
    double loudness = 0;
    double crossings = 0;
};

Sound Describe(const std::vector<float>& frame) {
    Sound sound;
    double energy = 1e-10;
    for (size_t i = 0; i < frame.size(); ++i) {
        energy += frame[i] * frame[i];
        if (i > 0 && (frame[i] < 0) != (frame[i - 1] < 0)) ++sound.crossings;
    }
    sound.loudness = std::log10(energy);
    return sound;
}

// The correlation of pairs added one at a time.
class Correlation {
  public:
    void Add(double x, double y) {
        sx_ += x;
        sy_ += y;
        sxx_ += x * x;
        syy_ += y * y;
        sxy_ += x * y;
        ++n_;
    }
    int Count() const { return n_; }
    double Value() const {
        if (n_ == 0) return 0;
        const double vx = sxx_ - sx_ * sx_ / n_;
        const double vy = syy_ - sy_ * sy_ / n_;
        return vx > 0 && vy > 0 ? (sxy_ - sx_ * sy_ / n_) / std::sqrt(vx * vy) : 0;
    }

  private:
    double sx_ = 0, sy_ = 0, sxx_ = 0, syy_ = 0, sxy_ = 0;
    int n_ = 0;
};

// Measures the delay between a frame the speaker plays and its echo in the microphone, in
// 10-ms frames: the lag at which the microphone's frames sound most like the speaker's. The
// canceller's own estimation finds a delay only near the one it is told.
class EchoDelay {
  public:
    void Played(const std::vector<float>& frame) {
        played_.push_back(Describe(frame));
        if (played_.size() > kKept) played_.pop_front();
        ++playedCount_;
    }

    // Notes the microphone's frame; every tenth of a second, measures again over the last
    // ones (from half a second of them on, so that a call's first words find the delay).
    void Heard(const std::vector<float>& frame) {
        heard_.push_back({Describe(frame), playedCount_});
        if (heard_.size() > kWindow) heard_.pop_front();
        if (++sinceMeasured_ >= kMeasureEvery && heard_.size() >= kLeastPairs) Measure();
    }

    int Milliseconds() const { return frames_ * 1000 / kFramesPerSecond; }

  private:
    static constexpr size_t kWindow = 100;  // 1 s of frames compared
    static constexpr size_t kMaxLag = 60;   // echoes up to 600 ms late
    static constexpr size_t kMeasureEvery = 10;
    static constexpr size_t kLeastPairs = kWindow / 2;  // frames compared at the least
    // Speaker frames kept: the window, the longest lag, and what may arrive ahead.
    static constexpr size_t kKept = 2 * (kWindow + kMaxLag);
    // A lag counts when the microphone follows the speaker at it this closely (a
    // correlation); the delay moves to it when two measurements in a row agree on it and
    // it differs from the delay by more than kSteady frames.
    static constexpr double kLeastLikeness = 0.7;
    // The filter follows an echo that moves a little; a new delay makes it start over.
    static constexpr int kSteady = 3;

    struct Hearing {
        Sound sound;
        size_t playedBefore;  // speaker frames played when this one was heard
    };

    // How closely the microphone follows the speaker `lag` frames earlier.
    double Likeness(size_t lag) const {
        const size_t oldest = playedCount_ - played_.size();
        Correlation loudness, crossings;
        for (const Hearing& h : heard_) {
            if (h.playedBefore < oldest + lag + 1) continue;
            const Sound& played = played_[h.playedBefore - lag - 1 - oldest];
            loudness.Add(played.loudness, h.sound.loudness);
            crossings.Add(played.crossings, h.sound.crossings);
        }
        if (loudness.Count() < static_cast<int>(kLeastPairs)) return 0;
        return std::max(loudness.Value(), crossings.Value());
    }

    void Measure() {
        sinceMeasured_ = 0;
        size_t best = 0;
        double bestLikeness = kLeastLikeness;
        for (size_t lag = 0; lag <= kMaxLag; ++lag) {
            const double likeness = Likeness(lag);
            if (likeness > bestLikeness) {
                bestLikeness = likeness;
                best = lag;
            }
        }
        const int lag = static_cast<int>(best);
        const bool confirmed = bestLikeness > kLeastLikeness && std::abs(lag - lastLag_) <= 1;
        lastLag_ = bestLikeness > kLeastLikeness ? lag : -1;
        if (confirmed && std::abs(lag - frames_) > kSteady) frames_ = lag;
    }

    std::deque<Sound> played_;
    size_t playedCount_ = 0;
    std::deque<Hearing> heard_;
    size_t sinceMeasured_ = 0;
    int frames_ = kUsualDelayFrames;
    int lastLag_ = -1;  // the lag the last measurement found, -1 for none
};

// The canceller works in 64-sample blocks; its bins are those of 128 samples.
constexpr int kSpectrumLength = 2 * (kBins - 1);
using Bins = std::array<float, kBins>;

// What a 128-point transform needs, worked out once: the bit-reversed order, the Hann
// window and the turns.
struct TransformTables {
    static constexpr int kBits = 7;
    static_assert(1 << kBits == kSpectrumLength);
    std::array<int, kSpectrumLength> reversed{};
    std::array<float, kSpectrumLength> hann{};
    std::array<std::complex<float>, kSpectrumLength / 2> twiddles{};

    TransformTables() {
        for (int i = 0; i < kSpectrumLength; ++i) {
            for (int bit = 0; bit < kBits; ++bit)
                reversed[i] |= ((i >> bit) & 1) << (kBits - 1 - bit);
            hann[i] = 0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * i / kSpectrumLength);
        }
        for (int i = 0; i < kSpectrumLength / 2; ++i)
            twiddles[i] = std::polar(1.0f, -2 * std::numbers::pi_v<float> * i / kSpectrumLength);
    }
};

// The power in each of the canceller's bins of 128 samples, Hann-windowed.
Bins PowerSpectrum(const std::array<float, kSpectrumLength>& samples) {
    static const TransformTables tables;
    std::array<std::complex<float>, kSpectrumLength> x;
    for (int i = 0; i < kSpectrumLength; ++i)
        x[tables.reversed[i]] = samples[i] * tables.hann[i];
    for (int length = 2; length <= kSpectrumLength; length *= 2) {
        const int stride = kSpectrumLength / length;
        for (int start = 0; start < kSpectrumLength; start += length) {
            for (int i = 0; i < length / 2; ++i) {
                const auto even = x[start + i];
                const auto odd = x[start + i + length / 2] * tables.twiddles[i * stride];
                x[start + i] = even + odd;
                x[start + i + length / 2] = even - odd;
            }
        }
    }
    Bins power;
    for (int bin = 0; bin < kBins; ++bin)
        power[bin] = std::norm(x[bin]);
    return power;
}

// The last 128 samples of a sound at the canceller's rate, and their power per bin.
class RecentSound {
  public:
    // Adds a 10-ms frame; at 16 kHz one is more than 128 samples, whose newest 128 count.
    Bins Add(const std::vector<float>& frame) {
        const size_t kept = std::min<size_t>(frame.size(), kSpectrumLength);
        std::shift_left(recent_.begin(), recent_.end(), static_cast<long>(kept));
        std::copy(frame.end() - static_cast<long>(kept), frame.end(),
                  recent_.end() - static_cast<long>(kept));
        return PowerSpectrum(recent_);
    }

  private:
    std::array<float, kSpectrumLength> recent_{};
};

// The loudest of the last kLength values added, kept as they come (a monotonic queue): each
// value is added and dropped once, however long the window.
template <size_t kLength>
class RunningMax {
  public:
    void Add(float value) {
        while (size_ > 0 && At(size_ - 1).value <= value)
            --size_;
        if (size_ > 0 && At(0).added + kLength <= added_) {
            first_ = (first_ + 1) % kLength;
            --size_;
        }
        At(size_++) = {value, added_++};
    }

    // 0 before any value.
    float Max() const { return size_ > 0 ? At(0).value : 0; }

  private:
    struct Entry {
        float value = 0;
        size_t added = 0;  // how many values came before it
    };
    Entry& At(size_t i) { return entries_[(first_ + i) % kLength]; }
    const Entry& At(size_t i) const { return entries_[(first_ + i) % kLength]; }

    std::array<Entry, kLength> entries_{};
    size_t first_ = 0, size_ = 0, added_ = 0;
};

// How much of each bin of what the microphone hears may be cut as echo: the echo is never
// louder there than the far end's loudest sound in that bin over the longest delay, made
// kEchoGain louder by the room.
class EchoBound {
  public:
    void Played(const std::vector<float>& frame) {
        const Bins played = played_.Add(frame);
        for (int bin = 0; bin < kBins; ++bin)
            loudest_[bin].Add(played[bin]);
    }

    // The least gain each bin of the microphone's frame keeps: the share of its sound there
    // that cannot be echo, as an amplitude.
    const Bins& Heard(const std::vector<float>& frame) {
        const Bins heard = heard_.Add(frame);
        for (int bin = 0; bin < kBins; ++bin) {
            const float echo = kEchoGain * loudest_[bin].Max();
            least_[bin] = heard[bin] > echo ? std::sqrt(1 - echo / heard[bin]) : 0;
        }
        return least_;
    }

  private:
    // A laptop's speaker close to its microphone, at full volume.
    static constexpr float kEchoGain = 10;  // 10 dB
    // The longest delay measured, and the canceller's filter beyond it.
    static constexpr size_t kFrames = 90;

    RecentSound played_, heard_;
    std::array<RunningMax<kFrames>, kBins> loudest_;
    Bins least_{};
};

// The canceller's filter spans about 250 ms from the delay it is told; told this much less
// than the measured delay, the echo lies well inside it however the delay wanders.
constexpr int kFilterLead = 100;

bool Supported(int rate) {
    return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

// The canceller runs at the call's rate up to 16 kHz; a faster call's sound is resampled to
// 16 kHz for it and back. A voice needs nothing above 8 kHz, and at 48 kHz the canceller
// costs about three times as much.
constexpr int kMostCancelRate = 16000;
constexpr int kResampleQuality = 3;  // the media library's own choice for voice

struct ResamplerEnd {
    void operator()(SpeexResamplerState* resampler) const { speex_resampler_destroy(resampler); }
};
using Resampler = std::unique_ptr<SpeexResamplerState, ResamplerEnd>;

// Nothing when the rates are equal.
Resampler MakeResampler(int from, int to) {
    int error = 0;
    return Resampler(from == to ? nullptr
                                : speex_resampler_init(1, from, to, kResampleQuality, &error));
}

// Resamples `from` into `to`, whose sizes give the rates' ratio; a copy without a resampler.
void Resample(SpeexResamplerState* resampler, const std::vector<float>& from,
              std::vector<float>& to) {
    if (!resampler) {
        to = from;
        return;
    }
    auto taken = static_cast<spx_uint32_t>(from.size());
    auto given = static_cast<spx_uint32_t>(to.size());
    speex_resampler_process_float(resampler, 0, from.data(), &taken, to.data(), &given);
    std::fill(to.begin() + given, to.end(), 0.0f);
}

struct Canceller {
    int rate = 8000;
    bool bypass = false;
    MSBufferizer* speaker = ms_bufferizer_new();
    MSBufferizer* microphone = ms_bufferizer_new();
    std::unique_ptr<webrtc::AudioProcessing> processing;
    Resampler speakerDown, microphoneDown, microphoneUp;
    std::vector<std::int16_t> samples;  // a frame at the call's rate
    std::vector<float> callFrame;       // the same, scaled to ±1
    std::vector<float> frame;           // at the canceller's rate
    EchoDelay delay;
    EchoBound bound;

    ~Canceller() {
        ms_bufferizer_destroy(speaker);
        ms_bufferizer_destroy(microphone);
    }

    size_t FrameBytes() const { return samples.size() * sizeof(std::int16_t); }

    void Start() {
        ms_bufferizer_flush(speaker);
        ms_bufferizer_flush(microphone);
        processing.reset();
        if (bypass || !Supported(rate)) return;
        webrtc::Config config;
        config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
        processing.reset(webrtc::AudioProcessing::Create(config));
        webrtc::EchoCancellation* canceller = processing->echo_cancellation();
        canceller->enable_drift_compensation(false);
        canceller->set_suppression_level(webrtc::EchoCancellation::kLowSuppression);
        canceller->Enable(true);
        delay = {};
        bound = {};
        const int cancelRate = std::min(rate, kMostCancelRate);
        speakerDown = MakeResampler(rate, cancelRate);
        microphoneDown = MakeResampler(rate, cancelRate);
        microphoneUp = MakeResampler(cancelRate, rate);
        samples.resize(rate / kFramesPerSecond);
        callFrame.resize(samples.size());
        frame.resize(cancelRate / kFramesPerSecond);
    }

    // Reads one frame of the buffer into `frame`, scaled to ±1 and at the canceller's rate;
    // false when there is none.
    bool Read(MSBufferizer* from, SpeexResamplerState* down) {
        if (ms_bufferizer_get_avail(from) < FrameBytes()) return false;
        ms_bufferizer_read(from, reinterpret_cast<uint8_t*>(samples.data()), FrameBytes());
        std::transform(samples.begin(), samples.end(), callFrame.begin(),
                       [](std::int16_t s) { return s / 32768.0f; });
        Resample(down, callFrame, frame);
        return true;
    }

    mblk_t* Written() {
        Resample(microphoneUp.get(), frame, callFrame);
        mblk_t* out = allocb(FrameBytes(), 0);
        auto* to = reinterpret_cast<std::int16_t*>(out->b_wptr);
        for (size_t i = 0; i < callFrame.size(); ++i)
            to[i] = static_cast<std::int16_t>(
                std::lround(std::clamp(callFrame[i], -1.0f, 1.0f) * 32767));
        out->b_wptr += FrameBytes();
        return out;
    }

    // The speaker's sound first, then the microphone's with its echo taken out.
    void Process(MSQueue* cleaned) {
        const webrtc::StreamConfig stream(static_cast<int>(frame.size()) * kFramesPerSecond, 1,
                                          false);
        float* channel = frame.data();
        while (Read(speaker, speakerDown.get())) {
            delay.Played(frame);
            bound.Played(frame);
            processing->ProcessReverseStream(&channel, stream, stream, &channel);
        }
        while (Read(microphone, microphoneDown.get())) {
            delay.Heard(frame);
            tLeastGains = bound.Heard(frame).data();
            processing->set_stream_delay_ms(std::max(0, delay.Milliseconds() - kFilterLead));
            UseOwnSteps();
            processing->ProcessStream(&channel, stream, stream, &channel);
            ms_queue_put(cleaned, Written());
        }
    }
};

Canceller& Of(MSFilter* filter) {
    return *static_cast<Canceller*>(filter->data);
}

void Init(MSFilter* filter) {
    filter->data = new Canceller;
}

void Uninit(MSFilter* filter) {
    delete &Of(filter);
}

void Preprocess(MSFilter* filter) {
    Of(filter).Start();
}

// Input and output 0: what the speaker plays, passed on; input 1: the microphone, whose
// sound leaves on output 1 without the speaker's echo.
void Process(MSFilter* filter) {
    Canceller& canceller = Of(filter);
    const bool active = canceller.processing != nullptr;
    if (MSQueue* played = filter->inputs[0]) {
        while (mblk_t* m = ms_queue_get(played)) {
            if (active) ms_bufferizer_put(canceller.speaker, dupmsg(m));
            ms_queue_put(filter->outputs[0], m);
        }
    }
    if (!active) {
        while (mblk_t* m = ms_queue_get(filter->inputs[1]))
            ms_queue_put(filter->outputs[1], m);
        return;
    }
    ms_bufferizer_put_from_queue(canceller.microphone, filter->inputs[1]);
    canceller.Process(filter->outputs[1]);
}

int SetRate(MSFilter* filter, void* rate) {
    Of(filter).rate = *static_cast<int*>(rate);
    return 0;
}

int GetRate(MSFilter* filter, void* rate) {
    *static_cast<int*>(rate) = Of(filter).rate;
    return 0;
}

int SetBypass(MSFilter* filter, void* bypass) {
    Of(filter).bypass = *static_cast<bool_t*>(bypass);
    return 0;
}

int GetBypass(MSFilter* filter, void* bypass) {
    *static_cast<bool_t*>(bypass) = Of(filter).bypass;
    return 0;
}

// The media library's tail, delay and frame settings are for its own canceller; this one
// finds the delay itself and works on 10-ms frames.
int Ignore(MSFilter*, void*) {
    return 0;
}

MSFilterMethod kMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, SetRate},           {MS_FILTER_GET_SAMPLE_RATE, GetRate},
    {MS_ECHO_CANCELLER_SET_BYPASS_MODE, SetBypass}, {MS_ECHO_CANCELLER_GET_BYPASS_MODE, GetBypass},
    {MS_ECHO_CANCELLER_SET_TAIL_LENGTH, Ignore},    {MS_ECHO_CANCELLER_SET_DELAY, Ignore},
    {MS_ECHO_CANCELLER_SET_FRAMESIZE, Ignore},      {0, nullptr}};

MSFilterDesc kDescription = {MS_FILTER_PLUGIN_ID,
                             kEchoCancellerName,
                             "Echo canceller",
                             MS_FILTER_OTHER,
                             nullptr,
                             2,
                             2,
                             Init,
                             Preprocess,
                             Process,
                             nullptr,
                             Uninit,
                             kMethods,
                             0};

}  // namespace

void RegisterEchoCanceller(MSFactory* factory) {
    ms_factory_register_filter(factory, &kDescription);
}

void UseEchoCanceller(LinphoneCore* core) {
    RegisterEchoCanceller(linphone_core_get_ms_factory(core));
    const char* chosen = std::getenv("TALVORO_ECHO_CANCELLER");
    linphone_core_set_echo_canceller_filter_name(core,
                                                 chosen && *chosen ? chosen : kEchoCancellerName);
}

}  // namespace sipstack
