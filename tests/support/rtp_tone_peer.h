#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The far end's audio in a SIP test whose signalling is sipp's: a UDP port to put in the
// far end's SDP. Once the engine's first RTP packet arrives, it answers every 20 ms with
// PCMU (G.711 mu-law) audio, a tone or a recording of its own played in a loop, to the
// address the packets came from, and keeps what the engine sent, decoded.
namespace talvoro::test {

inline constexpr int kRtpRate = 8000;

class RtpTonePeer {
  public:
    // frequency 0 sends silence.
    explicit RtpTonePeer(double frequency);
    // Sends these samples (kRtpRate, mono) from the start, over and over.
    explicit RtpTonePeer(const std::vector<std::int16_t>& talk);
    ~RtpTonePeer();
    RtpTonePeer(const RtpTonePeer&) = delete;
    RtpTonePeer& operator=(const RtpTonePeer&) = delete;

    int port() const { return port_; }
    // The PCMU audio received so far (kRtpRate, mono).
    std::vector<std::int16_t> Received() const;
    // How many samples were received so far.
    size_t ReceivedSamples() const;
    // Forgets what was received so far.
    void ClearReceived();

  private:
    void Run();

    int fd_ = -1;
    int port_ = 0;
    std::vector<std::uint8_t> tone_;  // mu-law, a whole number of 20-ms packets
    mutable std::mutex mutex_;
    std::vector<std::int16_t> received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::uint8_t MuLawEncode(std::int16_t sample);
std::int16_t MuLawDecode(std::uint8_t code);

}  // namespace talvoro::test
