/*
 * Stands in for a call's far end on a loopback UDP socket. The constructor mu-law encodes the
 * audio into whole 160-sample packets and starts Run on its own thread. Run waits until a datagram
 * arrives, then sends a PCMU packet every 20 ms to the latest sender, looping the audio, and
 * decodes received PCMU payloads into received_, which it shares with the accessors under mutex_.
 */
#include "support/rtp_tone_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "support/pulse_audio.h"

namespace talvoro::test {
namespace {

// 160 samples, or 20 ms at 8000 Hz: one packet's payload.
constexpr size_t kPacketSamples = kRtpRate / 50;
constexpr size_t kRtpHeader = 12;
constexpr int kPcmuPayload = 0;

}  // namespace

std::uint8_t MuLawEncode(std::int16_t sample) {
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    int value = sample;
    const int sign = value < 0 ? 0x80 : 0;
    if (value < 0) value = -value;
    if (value > kClip) value = kClip;
    value += kBias;
    // The exponent is the top set bit of the biased value, counting from bit 7. Example: 1000 +
    // 0x84 = 1132 has bit 10 as its top bit, so the exponent is 3, the mantissa is (1132 >> 6) &
    // 0x0F = 1, and the code is ~0x31 = 0xCE.
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(value & mask); mask >>= 1)
        --exponent;
    const int mantissa = (value >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

std::int16_t MuLawDecode(std::uint8_t code) {
    code = static_cast<std::uint8_t>(~code);
    const int exponent = (code >> 4) & 0x07;
    // Reverses the encoding: 0xCE gives exponent 3 and mantissa 1, so ((8 + 0x84) << 3) - 0x84 =
    // 988, close to the 1000 that produced it.
    const int magnitude = ((((code & 0x0F) << 3) + 0x84) << exponent) - 0x84;
    return static_cast<std::int16_t>(code & 0x80 ? -magnitude : magnitude);
}

// One second of tone: a whole number of periods for any frequency in whole hertz.
RtpTonePeer::RtpTonePeer(double frequency)
    : RtpTonePeer(MakeTone(frequency, std::chrono::seconds(1), kRtpRate)) {}

RtpTonePeer::RtpTonePeer(const std::vector<std::int16_t>& talk)
    : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    for (std::int16_t sample : talk)
        tone_.push_back(MuLawEncode(sample));
    // Whole packets, at least one, the last one filled with silence.
    const size_t packets =
        std::max<size_t>((tone_.size() + kPacketSamples - 1) / kPacketSamples, 1);
    tone_.resize(packets * kPacketSamples, MuLawEncode(0));
    thread_ = std::thread(&RtpTonePeer::Run, this);
}

RtpTonePeer::~RtpTonePeer() {
    // Run checks stop_ at least once per 20-ms slot, so the join returns soon after.
    stop_ = true;
    thread_.join();
    close(fd_);
}

std::vector<std::int16_t> RtpTonePeer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

size_t RtpTonePeer::ReceivedSamples() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

void RtpTonePeer::ClearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

void RtpTonePeer::Run() {
    using Clock = std::chrono::steady_clock;
    sockaddr_in engine{};
    bool engineKnown = false;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    size_t toneAt = 0;
    auto nextSend = Clock::now();
    while (!stop_) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextSend - Clock::now());
        pollfd readable{fd_, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(std::max<long>(wait.count(), 0))) > 0) {
            std::uint8_t packet[1500];
            socklen_t length = sizeof(engine);
            const ssize_t size = recvfrom(fd_, packet, sizeof(packet), 0,
                                          reinterpret_cast<sockaddr*>(&engine), &length);
            // Any datagram, PCMU or not, sets the destination. recvfrom overwrites engine each
            // time, so replies follow the latest sender.
            engineKnown = true;
            // The marker bit is masked off, and everything after the fixed 12-byte header is
            // decoded as payload.
            if (size > static_cast<ssize_t>(kRtpHeader) && (packet[1] & 0x7F) == kPcmuPayload) {
                std::lock_guard lock(mutex_);
                for (ssize_t i = kRtpHeader; i < size; ++i)
                    received_.push_back(MuLawDecode(packet[i]));
            }
        }
        if (Clock::now() < nextSend) continue;
        // The next slot is counted from the schedule, not from now, so the 20-ms cadence holds.
        // After a delay, packets go out back to back until the schedule catches up, and slots
        // before the engine is known pass unsent.
        nextSend += std::chrono::milliseconds(20);
        if (!engineKnown) continue;
        std::uint8_t packet[kRtpHeader + kPacketSamples] = {0x80, kPcmuPayload};
        packet[2] = static_cast<std::uint8_t>(sequence >> 8);
        packet[3] = static_cast<std::uint8_t>(sequence);
        for (int i = 0; i < 4; ++i)
            packet[4 + i] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * i));
        std::memcpy(packet + 8, "tone", 4);  // SSRC
        std::memcpy(packet + kRtpHeader, tone_.data() + toneAt, kPacketSamples);
        sendto(fd_, packet, sizeof(packet), 0, reinterpret_cast<const sockaddr*>(&engine),
               sizeof(engine));
        ++sequence;
        timestamp += kPacketSamples;
        // tone_ holds a whole number of packets, so the copy above never reads past its end.
        toneAt = (toneAt + kPacketSamples) % tone_.size();
    }
}

}  // namespace talvoro::test
