#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <optional>
#include <string>

#include "support/temp_dir.h"

// baresip as the other end of a call in the network lab, the reference softphone beside the
// client: no ICE (it sends its media to the address and port the other side's description
// gives, and does not follow where that side's media comes from), 20-ms packets, its sound
// through ALSA on the sound server whose environment it is given. Ended at destruction
// (its BYE goes out as it ends). Its console reads commands on standard input.
//
//   BaresipPeer far(sound.Environment(), {.netns = lab.net, .account = "<sip:9@net>;...",
//                                         .dial = "80000001"});
//   far.Expect("Call established");
namespace talvoro::test {

struct BaresipOptions {
    std::string netns;    // empty: this process's network namespace
    std::string account;  // baresip's account line
    bool opus = false;    // opus (mono, 48 kHz); else PCMU
    std::string dial;     // a number to call at once; empty: waits (and answers if asked)
};

class BaresipPeer {
  public:
    using Clock = std::chrono::steady_clock;

    BaresipPeer(const QProcessEnvironment& sound, const BaresipOptions& options);
    ~BaresipPeer();
    BaresipPeer(const BaresipPeer&) = delete;
    BaresipPeer& operator=(const BaresipPeer&) = delete;

    // Waits for a line of its output holding text; when that line was read.
    std::optional<Clock::time_point> Expect(
        const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void HangUp() { process_.terminate(); }
    // Gives it a command as typed at its console ("/hold", "/resume", "/reinvite").
    void Send(const std::string& command);
    // Everything it wrote, for failure messages.
    const std::string& Log() const { return log_; }

  private:
    TempDir dir_;
    QProcess process_;
    std::string log_;
    size_t cursor_ = 0;
};

}  // namespace talvoro::test
