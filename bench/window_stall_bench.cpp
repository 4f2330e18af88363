// How long the window's event loop stalls while the engine meets a network or a sound
// server that misbehaves. The window thread here does what the client's does: it reads the
// device list every second (the settings dialog), re-registers every few seconds (the
// retry timer, its 120 s shortened), dials and finally quits, with the engine library
// given (so that two builds can be compared; the client loads it in the background, so
// loading is not measured). The client's own LoopGaps note every gap between the window
// thread's turns. One case per run:
//   dns    no name server answers; the SIP and STUN servers are names (needs root: a
//          network and mount namespace of the run's own)
//   stun   the STUN server drops everything; a call to a line that answers
//   tls    the SIP server's TLS port accepts and never answers
//   sound  a chosen output device added and removed every second during a call
//   idle   no engine at all: what the machine's load alone makes of the timer
//   window_stall_bench LIBRARY CASE [SECONDS]
// Prints "CASE worst_ms p99_ms quit_ms".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/stall_meter.h"
#include "support/pulse_audio.h"
#include "support/silent_dns.h"
#include "support/sip_support.h"
#include "support/temp_dir.h"
#include "telephony/sip_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using talvoro::LoopGaps;
using talvoro::SipEngine;

constexpr auto kRetryEvery = 4s;

// A socket on 127.0.0.1 that takes what comes and never answers: UDP, or TCP accepting
// every connection.
class SilentPort {
  public:
    explicit SilentPort(int type) : fd_(socket(AF_INET, type, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (type == SOCK_STREAM) listen(fd_, 16);
    }
    ~SilentPort() { close(fd_); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_;
    int port_ = 0;
};

void RunFor(std::chrono::milliseconds length) {
    const auto end = Clock::now() + length;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The window thread's part for `seconds` of wall time: the device list every second, a
// registration every few seconds when `registerTo` is given, a call to `dialTo` a third of
// the way in.
void ActLikeTheWindow(SipEngine& engine, int seconds, const std::string& registerTo,
                      const std::string& dialTo) {
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextRegistration = start;
    bool dialled = dialTo.empty();
    while (Clock::now() < end) {
        engine.sip_get_sound_devices();
        if (!registerTo.empty() && Clock::now() >= nextRegistration) {
            engine.sip_register("1001", "secret", registerTo, 3600);
            nextRegistration = Clock::now() + kRetryEvery;
        }
        if (!dialled && Clock::now() >= start + std::chrono::seconds(seconds / 3)) {
            engine.sip_call("1001", "88880001", dialTo);
            dialled = true;
        }
        RunFor(1s);
    }
}

void Print(const char* name, const LoopGaps& gaps, double quitMs) {
    const LoopGaps::Figures figures = gaps.Measure();
    std::printf("%s %.1f %.1f %.0f\n", name, figures.worst, figures.p99, quitMs);
}

int Report(const char* name, LoopGaps& gaps, SipEngine& engine) {
    gaps.Stop();
    const auto quitFrom = Clock::now();
    engine.sip_quit();
    Print(name, gaps, std::chrono::duration<double, std::milli>(Clock::now() - quitFrom).count());
    return 0;
}

bool Start(SipEngine& engine, const char* library) {
    if (engine.Load(library)) {
        engine.sip_init("sipphone", 0, 11);
        return true;
    }
    std::fprintf(stderr, "window_stall_bench: %s\n", engine.LoadError().c_str());
    return false;
}

int Idle(int seconds) {
    LoopGaps gaps;
    RunFor(std::chrono::seconds(seconds));
    gaps.Stop();
    Print("idle", gaps, 0);
    return 0;
}

int DeadDns(const char* library, int seconds) {
    talvoro::test::TempDir dir;
    talvoro::test::WriteFileBytes(dir.path() / "resolv.conf", "nameserver 127.0.0.1\n");
    if (!talvoro::test::EnterPrivateNetwork(dir.path() / "resolv.conf")) {
        std::fprintf(stderr, "window_stall_bench: the dns case needs root\n");
        return 77;
    }
    talvoro::test::SilentDns dns;
    setenv("TALVORO_STUN_SERVER", "stun.example.test:3478", 1);
    SipEngine engine;
    if (!Start(engine, library)) return 1;
    LoopGaps gaps;
    ActLikeTheWindow(engine, seconds, "sip.example.test:5060", "sip.example.test:5060");
    return Report("dns", gaps, engine);
}

int SilentStun(const char* library, int seconds) {
    SilentPort stun(SOCK_DGRAM);
    setenv("TALVORO_STUN_SERVER", stun.address().c_str(), 1);
    talvoro::test::Sipp line("answer", {"-key", "rtp_port", "6000"});
    SipEngine engine;
    if (!Start(engine, library)) return 1;
    LoopGaps gaps;
    ActLikeTheWindow(engine, seconds, "", line.address());
    return Report("stun", gaps, engine);
}

int SilentTls(const char* library, int seconds) {
    SilentPort tls(SOCK_STREAM);
    const std::string server = "sips:" + tls.address();
    SipEngine engine;
    if (!Start(engine, library)) return 1;
    LoopGaps gaps;
    ActLikeTheWindow(engine, seconds, server, server);
    return Report("tls", gaps, engine);
}

int SoundChurn(const char* library, int seconds) {
    talvoro::test::PulseAudioServer pulse({"speaker", "headset"});
    if (!pulse.Running()) {
        std::fprintf(stderr, "window_stall_bench: %s\n", pulse.error().c_str());
        return 77;
    }
    pulse.UseInThisProcess();
    pulse.SetDefaultSink("speaker");
    talvoro::test::Sipp line("answer", {"-key", "rtp_port", "6000"});
    SipEngine engine;
    if (!Start(engine, library)) return 1;
    engine.sip_set_sound_devices("", "PulseAudio: headset", "");
    // The device comes and goes beside the window thread, as a loose plug does.
    std::atomic<bool> stop = false;
    std::thread plug([&] {
        while (!stop) {
            std::string module =
                pulse.Pactl({"load-module", "module-null-sink", "sink_name=headset",
                             "sink_properties=device.description=headset"});
            std::this_thread::sleep_for(500ms);
            while (!module.empty() && module.back() == '\n')
                module.pop_back();
            pulse.Pactl({"unload-module", QString::fromStdString(module)});
            std::this_thread::sleep_for(500ms);
        }
    });
    LoopGaps gaps;
    ActLikeTheWindow(engine, seconds, "", line.address());
    stop = true;
    plug.join();
    return Report("sound", gaps, engine);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: window_stall_bench LIBRARY dns|stun|tls|sound|idle [SECONDS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string which = argv[2];
    const int seconds = argc > 3 ? std::max(3, std::atoi(argv[3])) : 30;
    if (which == "idle") return Idle(seconds);
    if (which == "dns") return DeadDns(argv[1], seconds);
    if (which == "stun") return SilentStun(argv[1], seconds);
    if (which == "tls") return SilentTls(argv[1], seconds);
    if (which == "sound") return SoundChurn(argv[1], seconds);
    std::fprintf(stderr, "window_stall_bench: no case %s\n", which.c_str());
    return 2;
}
