#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// The UDP datagrams on loopback that this process sends or receives, as a packet socket on
// "lo" sees them; other programs' traffic on the machine is left out. Needs CAP_NET_RAW.
namespace talvoro::test {

struct UdpDatagram {
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    bool sent = false;  // from one of this process's sockets
    std::vector<std::uint8_t> payload;
};

class LoopbackCapture {
  public:
    LoopbackCapture();
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;
    bool open() const { return fd_ >= 0; }

    // Forgets what the socket queued so far.
    void Drain();
    // The next `count` datagrams that `keep` accepts (queued ones included), or those that
    // came within `timeout`.
    std::vector<UdpDatagram> Collect(size_t count, std::chrono::milliseconds timeout,
                                     const std::function<bool(const UdpDatagram&)>& keep);

  private:
    int fd_;
};

}  // namespace talvoro::test
