// A long call to a telephone gateway that runs a 90-s session timer with the caller as the
// refresher and allows no UPDATE (tools/sip/scenarios/gateway_timer.xml, sipp on loopback):
// prints every refresh the gateway received with its time into the call, and whether the
// call was still up at the end.
//
//   session_timer_bench [SECONDS]   (default 300)
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "bench_arguments.h"
#include "sipstack/sipstack.h"
#include "support/rtp_tone_peer.h"
#include "support/sip_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> gAnswered{false};
std::atomic<bool> gEnded{false};

void Post(void*, unsigned int message, intptr_t, intptr_t) {
    if (message == SIP_MSG_ANSWERED) gAnswered = true;
    if (message == SIP_MSG_CALL_ENDED || message == SIP_MSG_CALL_FAILED) gEnded = true;
}

// Waits up to limit for flag; false when the call ended first or the time ran out.
bool WaitFor(const std::atomic<bool>& flag, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!flag && !gEnded && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return flag;
}

}  // namespace

int main(int argc, char** argv) {
    const auto numbers = PositiveArguments(argc, argv, 1, "usage: session_timer_bench [SECONDS]");
    const int seconds = numbers.empty() ? 300 : numbers[0];
    QCoreApplication app(argc, argv);
    talvoro::test::RtpTonePeer audio(1000);
    talvoro::test::Sipp gateway("gateway_timer", {"-key", "rtp_port", std::to_string(audio.port())},
                                0, {{"@REFRESHES@", "1000000"}});
    sip_init(&Post, nullptr, "bench", 0, 0);
    const int id = sip_call("1001", "88880001", gateway.address().c_str());
    if (id < 0 || !WaitFor(gAnswered, std::chrono::seconds(20))) {
        std::fprintf(stderr, "session_timer_bench: the gateway did not answer\n%s\n",
                     gateway.Log().c_str());
        sip_quit();
        return 1;
    }
    const auto answeredAt = Clock::now();
    std::atomic<bool> never{false};
    WaitFor(never, std::chrono::seconds(seconds));
    const bool up = !gEnded && sip_get_call_state() == SIP_STATE_CONNECTED;
    const auto length =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - answeredAt).count();
    sip_terminate(id);
    const bool clean = gateway.Succeeded();
    sip_quit();

    int refreshes = 0;
    std::istringstream log(gateway.ActionLog());
    for (std::string line; std::getline(log, line);) {
        if (line.find("refresh ") == std::string::npos) continue;
        ++refreshes;
        std::printf("%s\n", line.c_str());
    }
    std::printf(
        "call of %lld s with a 90-s session timer: %d refreshes (re-INVITE), %s at the "
        "end, %s\n",
        static_cast<long long>(length), refreshes, up ? "still up" : "ENDED",
        clean ? "hung up with BYE" : "the gateway saw something unexpected");
    if (!clean) std::fprintf(stderr, "%s\n", gateway.Log().c_str());
    return up && clean && refreshes >= seconds / 45 - 1 ? 0 : 1;
}
