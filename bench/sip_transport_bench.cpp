// Registration, call set-up and the CPU of a call over UDP and over TLS with SRTP, against
// the local SIP line (bench/sip_transport.sh starts it and a sound server whose microphone
// carries noise, so that calls send audio).
//   registration: sip_register until the engine reports it registered
//   set-up: sip_call until the far end's 180 Ringing has reached the engine (88880002)
//   CPU: user + system time of the process over a call of CALL_SECONDS (88880001)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_arguments.h"
#include "sipstack/sipstack.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::mutex gMutex;
std::condition_variable gArrived;
std::deque<unsigned int> gEvents;

void Queue(void*, unsigned int message, intptr_t, intptr_t) {
    std::lock_guard lock(gMutex);
    gEvents.push_back(message);
    gArrived.notify_one();
}

// Waits for message, dropping the events before it; false after 20 s.
bool WaitFor(unsigned int message) {
    std::unique_lock lock(gMutex);
    return gArrived.wait_for(lock, 20s, [&] {
        while (!gEvents.empty()) {
            const unsigned int next = gEvents.front();
            gEvents.pop_front();
            if (next == message) return true;
        }
        return false;
    });
}

double Milliseconds(Clock::duration length) {
    return std::chrono::duration<double, std::milli>(length).count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Timings {
    std::vector<double> registration;
    std::vector<double> setUp;
};

// A fresh engine each round: the registration includes opening the connection.
bool MeasureRound(const std::string& server, const std::string& caFile, Timings& timings) {
    sip_init(&Queue, nullptr, "bench", 0, 0);
    sip_set_ca_file(caFile.c_str());
    const auto registering = Clock::now();
    sip_register("1001", "secret", server.c_str(), 3600);
    bool ok = WaitFor(SIP_MSG_REGISTERED);
    timings.registration.push_back(Milliseconds(Clock::now() - registering));
    const auto dialling = Clock::now();
    const int id = ok ? sip_call("1001", "88880002", server.c_str()) : -1;
    ok = id >= 0 && WaitFor(SIP_MSG_RINGING);
    timings.setUp.push_back(Milliseconds(Clock::now() - dialling));
    sip_terminate(id);
    if (ok) ok = WaitFor(SIP_MSG_CALL_ENDED);
    sip_quit();
    return ok;
}

// CPU seconds of the process over a call of length, or -1 when the call was not answered.
double CallCpu(const std::string& server, const std::string& caFile, std::chrono::seconds length,
               bool& encrypted) {
    sip_init(&Queue, nullptr, "bench", 0, 0);
    sip_set_ca_file(caFile.c_str());
    sip_register("1001", "secret", server.c_str(), 3600);
    double cpu = -1;
    if (WaitFor(SIP_MSG_REGISTERED) && sip_call("1001", "88880001", server.c_str()) >= 0 &&
        WaitFor(SIP_MSG_ANSWERED)) {
        const double before = CpuSeconds();
        std::this_thread::sleep_for(length);
        cpu = CpuSeconds() - before;
        encrypted = sip_get_call_encryption() == SIP_MEDIA_SRTP;
        sip_terminate(-1);
        WaitFor(SIP_MSG_CALL_ENDED);
    }
    sip_quit();
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: sip_transport_bench UDP_SERVER TLS_SERVER CA_FILE [ROUNDS [CALL_SECONDS]]";
    if (argc < 4) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    const std::string udp = argv[1];
    const std::string tls = argv[2];
    const std::string caFile = argv[3];
    const std::vector<int> numbers = PositiveArguments(argc - 3, argv + 3, 2, kUsage);
    const int rounds = numbers.size() > 0 ? numbers[0] : 10;
    const auto callLength = std::chrono::seconds(numbers.size() > 1 ? numbers[1] : 30);

    Timings udpTimings;
    Timings tlsTimings;
    for (int round = 0; round < rounds; ++round) {
        if (!MeasureRound(udp, caFile, udpTimings) || !MeasureRound(tls, caFile, tlsTimings)) {
            std::fprintf(stderr, "sip_transport_bench: a round failed (is the line running?)\n");
            return 1;
        }
    }
    const double udpRegistration = Median(udpTimings.registration);
    const double tlsRegistration = Median(tlsTimings.registration);
    const double udpSetUp = Median(udpTimings.setUp);
    const double tlsSetUp = Median(tlsTimings.setUp);
    std::printf("median of %d rounds      UDP        TLS     TLS/UDP\n", rounds);
    std::printf("registration      %8.1f ms %8.1f ms %8.2f\n", udpRegistration, tlsRegistration,
                tlsRegistration / udpRegistration);
    std::printf("dial -> 180       %8.1f ms %8.1f ms %8.2f\n", udpSetUp, tlsSetUp,
                tlsSetUp / udpSetUp);

    bool plainEncrypted = false;
    bool srtpEncrypted = false;
    const double plain = CallCpu(udp, caFile, callLength, plainEncrypted);
    const double srtp = CallCpu(tls, caFile, callLength, srtpEncrypted);
    if (plain <= 0 || srtp <= 0 || plainEncrypted || !srtpEncrypted) {
        std::fprintf(stderr, "sip_transport_bench: the calls did not come up as expected\n");
        return 1;
    }
    std::printf("CPU of a %llds call: plain RTP %.2f s, SRTP %.2f s, SRTP/plain %.2f\n",
                static_cast<long long>(callLength.count()), plain, srtp, srtp / plain);
    return 0;
}
