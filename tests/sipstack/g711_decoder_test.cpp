// The G.711 decoders alone, fed packets as the media library's audio graph feeds them: one
// 20-ms packet every other 10-ms tick, some of them lost on the way.
#include <gtest/gtest.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/msticker.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "sipstack/g711_decoder.h"

namespace sipstack {
namespace {

constexpr int kRate = 8000;
constexpr size_t kPacketSamples = 160;
constexpr size_t kTickSamples = 80;
constexpr double kAmplitude = 0.3;

std::uint8_t MuLaw(std::int16_t sample) {
    const int sign = sample < 0 ? 0x80 : 0;
    const int magnitude = std::min(std::abs(static_cast<int>(sample)), 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

class Decoder {
  public:
    explicit Decoder(const char* format) {
        // The library's own decoders are there too: the engine's must be the ones chosen.
        ms_factory_init_voip(factory_);
        RegisterG711Decoders(factory_);
        filter_ = ms_factory_create_decoder(factory_, format);
        ms_queue_init(&input_);
        ms_queue_init(&output_);
        filter_->inputs[0] = &input_;
        filter_->outputs[0] = &output_;
        ticker_.interval = 10;
        filter_->ticker = &ticker_;
    }
    ~Decoder() {
        ms_queue_flush(&input_);
        ms_queue_flush(&output_);
        ms_filter_destroy(filter_);
        ms_factory_destroy(factory_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    std::string Name() const { return filter_->desc->name; }

    int HasConcealment() {
        int has = 0;
        ms_filter_call_method(filter_, MS_AUDIO_DECODER_HAVE_PLC, &has);
        return has;
    }

    // One tick: the packet that arrived in it, if any; what the decoder gave out.
    std::vector<std::int16_t> Tick(const std::vector<std::uint8_t>* packet) {
        if (packet) {
            mblk_t* m = allocb(packet->size(), 0);
            std::copy(packet->begin(), packet->end(), m->b_wptr);
            m->b_wptr += packet->size();
            ms_queue_put(&input_, m);
        }
        filter_->desc->process(filter_);
        ticker_.time += ticker_.interval;
        std::vector<std::int16_t> out;
        while (mblk_t* m = ms_queue_get(&output_)) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(m->b_rptr);
            out.insert(out.end(), samples, samples + msgdsize(m) / sizeof(std::int16_t));
            freemsg(m);
        }
        return out;
    }

  private:
    MSFactory* factory_ = ms_factory_new();
    MSFilter* filter_ = nullptr;
    MSQueue input_;
    MSQueue output_;
    MSTicker ticker_{};
};

TEST(G711DecoderTest, DecodesBothLawsWithConcealmentOfItsOwn) {
    struct Case {
        const char* format;
        const char* name;
        std::vector<std::uint8_t> codes;
        std::vector<std::int16_t> samples;
    };
    const Case cases[] = {
        {"pcmu", kMuLawDecoderName, {0xFF, 0x7F, 0x80, 0x00, 0xEF}, {0, 0, 32124, -32124, 132}},
        {"pcma", kALawDecoderName, {0xD5, 0x55, 0xAA, 0x2A, 0xC5}, {8, -8, 32256, -32256, 264}},
    };
    for (const Case& c : cases) {
        Decoder decoder(c.format);
        EXPECT_EQ(decoder.Name(), c.name);
        EXPECT_EQ(decoder.HasConcealment(), 1) << c.format;
        // Less than a millisecond of sound: the tick is filled out after it.
        const auto heard = decoder.Tick(&c.codes);
        EXPECT_EQ(std::vector(heard.begin(), heard.begin() + c.samples.size()), c.samples)
            << c.format;
    }
}

// The tone as sent, and as heard through a stream whose packets are lost where told.
struct Stream {
    std::vector<double> sent;
    std::vector<std::int16_t> heard;
};

Stream Through(double frequency, const std::set<size_t>& lost, size_t packets) {
    Stream stream;
    Decoder decoder("pcmu");
    for (size_t packet = 0; packet < packets; ++packet) {
        std::vector<std::uint8_t> codes;
        for (size_t i = 0; i < kPacketSamples; ++i) {
            const size_t n = packet * kPacketSamples + i;
            stream.sent.push_back(kAmplitude * 32767 *
                                  std::sin(2 * std::numbers::pi * frequency * n / kRate));
            codes.push_back(MuLaw(static_cast<std::int16_t>(std::lround(stream.sent.back()))));
        }
        for (const bool arrives : {!lost.contains(packet), false}) {
            const auto out = decoder.Tick(arrives ? &codes : nullptr);
            stream.heard.insert(stream.heard.end(), out.begin(), out.end());
        }
    }
    return stream;
}

// How well a stretch of what was heard follows what was sent: correlation (1: in step, 0:
// unrelated, -1: in opposite phase) and level (1: as loud).
struct Likeness {
    double correlation;
    double level;
};

Likeness Compare(const Stream& stream, size_t from, size_t length) {
    double product = 0, sent = 0, heard = 0;
    for (size_t i = from; i < from + length; ++i) {
        product += stream.sent[i] * stream.heard[i];
        sent += stream.sent[i] * stream.sent[i];
        heard += static_cast<double>(stream.heard[i]) * stream.heard[i];
    }
    return {product / std::sqrt(sent * heard + 1e-9), std::sqrt(heard / sent)};
}

// A lost packet or two is filled with the tone carrying on in step at its level, 5 ms at a
// time, and the tone goes on in step where the packets come back: no stretch goes weak or
// out of phase, as the media library's generic concealment leaves it.
TEST(G711DecoderTest, LostPacketsAreFilledInStepWithTheTone) {
    struct Case {
        double frequency;
        std::set<size_t> lost;
    };
    const Case cases[] = {{1100, {10}}, {440, {10}}, {700, {10, 11}}, {250, {10, 11}}};
    constexpr size_t kChunk = 40;
    for (const Case& c : cases) {
        const Stream stream = Through(c.frequency, c.lost, 20);
        ASSERT_EQ(stream.heard.size(), stream.sent.size());
        const size_t from = *c.lost.begin() * kPacketSamples;
        const size_t to = (*c.lost.rbegin() + 2) * kPacketSamples;
        for (size_t start = from; start < to; start += kChunk) {
            const Likeness like = Compare(stream, start, kChunk);
            const double ms = start * 1000.0 / kRate;
            EXPECT_GT(like.correlation, 0.9) << c.frequency << " Hz at " << ms << " ms";
            // Full level for the first 20 ms of a loss; later it may fade.
            if (start < from + kPacketSamples) {
                EXPECT_GT(like.level, 0.8) << c.frequency << " Hz at " << ms << " ms";
            }
        }
    }
}

// A long loss fades to silence rather than buzzing on, and the sound that follows is heard
// whole.
TEST(G711DecoderTest, LongLossFadesOutAndTheStreamComesBack) {
    std::set<size_t> lost;
    for (size_t packet = 10; packet < 20; ++packet)
        lost.insert(packet);
    const Stream stream = Through(440, lost, 30);
    ASSERT_EQ(stream.heard.size(), stream.sent.size());
    const size_t silentFrom = 10 * kPacketSamples + 60 * kRate / 1000;
    EXPECT_LT(Compare(stream, silentFrom, 20 * kPacketSamples - silentFrom).level, 0.01);
    const Likeness back = Compare(stream, 20 * kPacketSamples + kTickSamples, 9 * kPacketSamples);
    EXPECT_GT(back.correlation, 0.99);
    EXPECT_GT(back.level, 0.95);
}

}  // namespace
}  // namespace sipstack
