#pragma once

#include <chrono>

// The engine thread's sleep between two iterations of the core: until the next timer is
// due, a task is queued or a SIP message arrives on the core's UDP socket, whichever comes
// first. Timers alone would leave an incoming INVITE waiting for the idle engine's next
// wake-up, a quarter of a second at worst, and the phone would ring that much later.
namespace sipstack {

class EngineSleep {
  public:
    EngineSleep();
    ~EngineSleep();
    EngineSleep(const EngineSleep&) = delete;
    EngineSleep& operator=(const EngineSleep&) = delete;

    // Ends the current sleep, or the next one if none is under way; from any thread.
    void Wake();
    // Watches the datagram socket bound to this local port from now on; 0 watches none.
    void WatchUdpPort(int port);
    // Engine thread only.
    void Sleep(std::chrono::steady_clock::duration most);

  private:
    int wakeFd_;
    int port_ = 0;
    int socket_ = -1;
};

// This process's datagram socket bound to local `port` (IPv4 or IPv6), or -1.
int FindUdpSocket(int port);
bool IsUdpSocketOnPort(int fd, int port);

}  // namespace sipstack
