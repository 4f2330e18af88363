#include "sipstack/g711_decoder.h"

#include <mediastreamer2/mscodecutils.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace sipstack {
namespace {

constexpr int kRate = 8000;
constexpr int kSamplesPerMs = kRate / 1000;
// Pitch periods searched: 2.5-15 ms (a voice's 66-400 Hz; a higher tone repeats in a whole
// number of its periods within the range).
constexpr int kShortestPeriod = 20;
constexpr int kLongestPeriod = 120;
// The stretch whose likeness to an earlier one tells the period.
constexpr int kMatchLength = 80;
constexpr int kHistoryLength = kLongestPeriod + kMatchLength;
// A loss is filled at full level for 20 ms, then faded out to silence by 60 ms.
constexpr int kFullLevelSamples = 20 * kSamplesPerMs;
constexpr int kSilentAfterSamples = 60 * kSamplesPerMs;
// The first received sound after a loss is faded in over the concealment's continuation.
constexpr int kCrossFadeSamples = 5 * kSamplesPerMs;

std::int16_t MuLawToLinear(std::uint8_t code) {
    code = ~code;
    const int exponent = (code >> 4) & 0x07;
    const int magnitude = ((((code & 0x0F) << 3) + 0x84) << exponent) - 0x84;
    return static_cast<std::int16_t>(code & 0x80 ? -magnitude : magnitude);
}

std::int16_t ALawToLinear(std::uint8_t code) {
    code ^= 0x55;
    const int exponent = (code >> 4) & 0x07;
    int magnitude = (code & 0x0F) << 4;
    magnitude = exponent == 0 ? magnitude + 8 : (magnitude + 0x108) << (exponent - 1);
    return static_cast<std::int16_t>(code & 0x80 ? magnitude : -magnitude);
}

// Fills lost stretches of a decoded stream: keeps the last sound heard, and on a loss repeats
// its last pitch period, the period found as the lag at which the sound best matches itself.
class Concealment {
  public:
    // Decoded sound as it arrives; its start is faded in over the concealment's
    // continuation when it ends a loss.
    void Received(std::span<std::int16_t> samples) {
        if (concealed_ > 0) FadeIn(samples);
        concealed_ = 0;
        Remember(samples);
    }

    // Fills out with what the loss most likely hid.
    void Conceal(std::span<std::int16_t> out) {
        if (concealed_ == 0) period_ = history_.size() < kHistoryLength ? 0 : BestPeriod();
        for (std::int16_t& sample : out) {
            sample = static_cast<std::int16_t>(std::lround(Continuation() * Gain(concealed_)));
            // Past the fade-out every sample is silent: the count stops there.
            concealed_ = std::min(concealed_ + 1, kSilentAfterSamples);
        }
    }

  private:
    // The next sample of the last period repeated, kept in the history so that a long loss
    // goes on repeating in step.
    double Continuation() {
        if (period_ == 0) return 0;
        const std::int16_t next = history_[history_.size() - period_];
        Remember(std::span(&next, 1));
        return next;
    }

    // The level of the concealment's sample that many samples into a loss.
    static double Gain(int concealed) {
        if (concealed < kFullLevelSamples) return 1;
        if (concealed >= kSilentAfterSamples) return 0;
        return 1 - static_cast<double>(concealed - kFullLevelSamples) /
                       (kSilentAfterSamples - kFullLevelSamples);
    }

    // The continuation is the history's last period repeated; it is mixed in, not kept.
    void FadeIn(std::span<std::int16_t> samples) {
        const size_t length = std::min<size_t>(kCrossFadeSamples, samples.size());
        const size_t end = history_.size();
        for (size_t i = 0; i < length; ++i) {
            const double weight = static_cast<double>(i + 1) / (length + 1);
            const double concealed = period_ == 0 ? 0
                                                  : history_[end - period_ + i % period_] *
                                                        Gain(concealed_ + static_cast<int>(i));
            samples[i] = static_cast<std::int16_t>(
                std::lround(weight * samples[i] + (1 - weight) * concealed));
        }
    }

    void Remember(std::span<const std::int16_t> samples) {
        history_.insert(history_.end(), samples.begin(), samples.end());
        if (history_.size() > kHistoryLength)
            history_.erase(history_.begin(), history_.end() - kHistoryLength);
    }

    // The lag whose earlier stretch correlates best, normalised, with the latest one.
    int BestPeriod() const {
        const size_t end = history_.size();
        int best = kShortestPeriod;
        double bestScore = -std::numeric_limits<double>::infinity();
        for (int lag = kShortestPeriod; lag <= kLongestPeriod; ++lag) {
            double product = 0;
            double energy = 1e-9;
            for (size_t i = end - kMatchLength; i < end; ++i) {
                product += static_cast<double>(history_[i]) * history_[i - lag];
                energy += static_cast<double>(history_[i - lag]) * history_[i - lag];
            }
            const double score = product / std::sqrt(energy);
            if (score > bestScore) {
                bestScore = score;
                best = lag;
            }
        }
        return best;
    }

    std::vector<std::int16_t> history_;
    int period_ = 0;
    int concealed_ = 0;
};

using Expand = std::int16_t (*)(std::uint8_t);

struct Decoder {
    explicit Decoder(Expand expand) : expand(expand) {}
    ~Decoder() { ms_concealer_context_destroy(concealer); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Expand expand;
    // When the stream has fallen behind the clock: a packet is missing. Never gives up; the
    // concealment itself falls silent.
    MSConcealerContext* concealer = ms_concealer_context_new(std::numeric_limits<uint32_t>::max());
    Concealment concealment;
    bool conceals = true;
};

Decoder& Of(MSFilter* filter) {
    return *static_cast<Decoder*>(filter->data);
}

void InitMuLaw(MSFilter* filter) {
    filter->data = new Decoder(MuLawToLinear);
}

void InitALaw(MSFilter* filter) {
    filter->data = new Decoder(ALawToLinear);
}

void Uninit(MSFilter* filter) {
    delete &Of(filter);
}

mblk_t* Decode(Decoder& decoder, mblk_t* packet) {
    msgpullup(packet, static_cast<size_t>(-1));
    const auto length = static_cast<size_t>(packet->b_wptr - packet->b_rptr);
    mblk_t* out = allocb(length * sizeof(std::int16_t), 0);
    mblk_meta_copy(packet, out);
    const std::span samples(reinterpret_cast<std::int16_t*>(out->b_wptr), length);
    std::transform(packet->b_rptr, packet->b_wptr, samples.begin(), decoder.expand);
    out->b_wptr += length * sizeof(std::int16_t);
    if (decoder.conceals) decoder.concealment.Received(samples);
    return out;
}

// Decodes what arrived; when the stream has fallen behind, fills one tick with concealment.
void Process(MSFilter* filter) {
    Decoder& decoder = Of(filter);
    while (mblk_t* packet = ms_queue_get(filter->inputs[0])) {
        mblk_t* out = Decode(decoder, packet);
        freemsg(packet);
        const auto ms = static_cast<uint32_t>(msgdsize(out) / sizeof(std::int16_t) / kSamplesPerMs);
        ms_concealer_inc_sample_time(decoder.concealer, filter->ticker->time, ms, TRUE);
        ms_queue_put(filter->outputs[0], out);
    }
    if (!decoder.conceals ||
        !ms_concealer_context_is_concealement_required(decoder.concealer, filter->ticker->time))
        return;
    const size_t length = filter->ticker->interval * kSamplesPerMs;
    mblk_t* out = allocb(length * sizeof(std::int16_t), 0);
    decoder.concealment.Conceal(std::span(reinterpret_cast<std::int16_t*>(out->b_wptr), length));
    out->b_wptr += length * sizeof(std::int16_t);
    mblk_set_plc_flag(out, 1);
    ms_queue_put(filter->outputs[0], out);
    ms_concealer_inc_sample_time(decoder.concealer, filter->ticker->time, filter->ticker->interval,
                                 FALSE);
}

int GetRate(MSFilter*, void* rate) {
    *static_cast<int*>(rate) = kRate;
    return 0;
}

int GetChannels(MSFilter*, void* channels) {
    *static_cast<int*>(channels) = 1;
    return 0;
}

int HasConcealment(MSFilter*, void* has) {
    *static_cast<int*>(has) = 1;
    return 0;
}

int EnableConcealment(MSFilter* filter, void* enable) {
    Of(filter).conceals = *static_cast<int*>(enable) != 0;
    return 0;
}

MSFilterMethod kMethods[] = {{MS_FILTER_GET_SAMPLE_RATE, GetRate},
                             {MS_FILTER_GET_NCHANNELS, GetChannels},
                             {MS_AUDIO_DECODER_HAVE_PLC, HasConcealment},
                             {MS_DECODER_ENABLE_PLC, EnableConcealment},
                             {0, nullptr}};

MSFilterDesc Description(const char* name, const char* text, const char* format,
                         MSFilterFunc init) {
    return {MS_FILTER_PLUGIN_ID,
            name,
            text,
            MS_FILTER_DECODER,
            format,
            1,
            1,
            init,
            nullptr,
            Process,
            nullptr,
            Uninit,
            kMethods,
            MS_FILTER_IS_PUMP};
}

MSFilterDesc kMuLaw =
    Description(kMuLawDecoderName, "G.711 mu-law decoder with concealment", "pcmu", InitMuLaw);
MSFilterDesc kALaw =
    Description(kALawDecoderName, "G.711 A-law decoder with concealment", "pcma", InitALaw);

}  // namespace

void RegisterG711Decoders(MSFactory* factory) {
    ms_factory_register_filter(factory, &kMuLaw);
    ms_factory_register_filter(factory, &kALaw);
}

}  // namespace sipstack
