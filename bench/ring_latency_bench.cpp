// How soon the call sounds are heard, on a private sound server with sipp as the far end:
// from the engine's incoming-call event to the first ring sample on the chosen ringer (and
// on the default device), and from the engine's ringing event (the far end's 180 arriving)
// to the first ringback sample on the speaker. A sample counts as heard when a recording of
// the output's monitor delivers it, so the figures include the monitor's own milliseconds.
// Last, the processor time an idle engine takes with a chosen device (whose presence it
// checks every few seconds) and with the defaults only.
//   ring_latency_bench [ROUNDS]
#include <sys/resource.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_arguments.h"
#include "sipstack/sipstack.h"
#include "support/pulse_audio.h"
#include "support/sip_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kChunkSamples = 80;  // 5 ms at the recording rate
constexpr int kHeardLevel = 1000;  // about -30 dBFS
constexpr auto kWait = 20s;
constexpr auto kSettle = 2s;

// The engine's events with the time they were posted.
class Events {
  public:
    static void Post(void* self, unsigned int message, intptr_t, intptr_t) {
        auto* events = static_cast<Events*>(self);
        std::lock_guard lock(events->mutex_);
        events->seen_.push_back({message, Clock::now()});
        events->changed_.notify_all();
    }

    // When `message` was posted the next time after the last one taken.
    std::optional<Clock::time_point> Next(unsigned int message) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> at;
        changed_.wait_for(lock, kWait, [&] {
            for (; cursor_ < seen_.size(); ++cursor_)
                if (seen_[cursor_].first == message) {
                    at = seen_[cursor_++].second;
                    return true;
                }
            return false;
        });
        return at;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<unsigned int, Clock::time_point>> seen_;
    size_t cursor_ = 0;
};

// Reads an output's monitor in 5-ms pieces and notes when the first loud one arrives.
class FirstSound {
  public:
    explicit FirstSound(const std::string& sink) {
        const std::string command =
            "exec parec --device=" + sink + ".monitor --latency-msec=5 --format=s16le --rate=" +
            std::to_string(talvoro::test::kSoundRate) + " --channels=1 --raw";
        pipe_ = popen(command.c_str(), "r");
        if (!pipe_) return;
        reader_ = std::thread([this] { Read(); });
        std::this_thread::sleep_for(300ms);  // the stream is connected and silent
    }
    ~FirstSound() {
        stop_ = true;
        if (pipe_) pclose(pipe_);  // ends parec and with it the reader's fread
        if (reader_.joinable()) reader_.join();
    }

    // The first loud piece that arrived at `after` or later.
    std::optional<Clock::time_point> WaitAfter(Clock::time_point after) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> found;
        heard_.wait_for(lock, kWait, [&] {
            const auto it = std::find_if(loud_.begin(), loud_.end(),
                                         [&](Clock::time_point at) { return at >= after; });
            if (it != loud_.end()) found = *it;
            return found.has_value();
        });
        return found;
    }

  private:
    void Read() {
        std::int16_t chunk[kChunkSamples];
        while (!stop_ && std::fread(chunk, sizeof chunk, 1, pipe_) == 1) {
            const bool loud = std::any_of(std::begin(chunk), std::end(chunk),
                                          [](std::int16_t s) { return std::abs(s) > kHeardLevel; });
            if (!loud) continue;
            std::lock_guard lock(mutex_);
            loud_.push_back(Clock::now());
            heard_.notify_all();
        }
    }

    FILE* pipe_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable heard_;
    std::vector<Clock::time_point> loud_;
};

// Processor time of this process over `length` of idling.
double IdleCpuMilliseconds(std::chrono::seconds length) {
    auto used = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    const double before = used();
    std::this_thread::sleep_for(length);
    return used() - before;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* what, std::vector<double> figures) {
    if (figures.empty()) {
        std::printf("%-36s no figures\n", what);
        return;
    }
    std::sort(figures.begin(), figures.end());
    std::printf("%-36s median %6.1f ms  min %6.1f ms  max %6.1f ms  (%zu rounds)\n", what,
                figures[figures.size() / 2], figures.front(), figures.back(), figures.size());
}

std::optional<double> RingRound(Events& events, int enginePort, const std::string& sink) {
    FirstSound ringer(sink);
    const auto caller = talvoro::test::CallFrom("<sip:13800138000@127.0.0.1>", enginePort, 600000);
    const auto incoming = events.Next(SIP_MSG_INCOMING);
    const auto heard = incoming ? ringer.WaitAfter(*incoming) : std::nullopt;
    sip_reject(-1);
    events.Next(SIP_MSG_CALL_ENDED);
    caller->Succeeded();
    if (!incoming || !heard) return std::nullopt;
    return Milliseconds(*heard - *incoming);
}

std::optional<double> RingbackRound(Events& events) {
    FirstSound speaker("speaker");
    talvoro::test::Sipp line("ring", {});
    if (sip_call("1001", "88880002", line.address().c_str()) < 0) return std::nullopt;
    const auto ringing = events.Next(SIP_MSG_RINGING);
    const auto heard = ringing ? speaker.WaitAfter(*ringing) : std::nullopt;
    sip_terminate(-1);
    events.Next(SIP_MSG_CALL_ENDED);
    line.Succeeded();
    if (!ringing || !heard) return std::nullopt;
    return Milliseconds(*heard - *ringing);
}

}  // namespace

int main(int argc, char** argv) {
    const auto numbers =
        PositiveArguments(argc, argv, 1, "usage: ring_latency_bench [ROUNDS]   (default 5)");
    const int rounds = numbers.empty() ? 5 : numbers[0];
    QCoreApplication app(argc, argv);
    talvoro::test::PulseAudioServer pulse({"speaker", "ringer"});
    if (!pulse.Running()) {
        std::fprintf(stderr, "ring_latency_bench: %s\n", pulse.error().c_str());
        return 1;
    }
    pulse.UseInThisProcess();
    pulse.SetDefaultSink("speaker");

    Events events;
    const int port = talvoro::test::FreeUdpPort();
    sip_init(&Events::Post, &events, "bench", port, 0);
    sip_set_call_sounds(TALVORO_BIN_DIR "/ring.wav", TALVORO_BIN_DIR "/ringback.wav",
                        TALVORO_BIN_DIR "/busy.wav");
    sip_set_sound_devices("", "", "PulseAudio: ringer");

    std::vector<double> ring;
    std::vector<double> ringOnDefault;
    std::vector<double> ringback;
    // Each round starts once the tone of the last call's end has faded.
    auto settle = [] { std::this_thread::sleep_for(kSettle); };
    for (int i = 0; i < rounds; ++i) {
        settle();
        if (auto ms = RingRound(events, port, "ringer")) ring.push_back(*ms);
        settle();
        if (auto ms = RingbackRound(events)) ringback.push_back(*ms);
    }
    constexpr auto kIdle = 15s;
    const double idleChosen = IdleCpuMilliseconds(kIdle);
    sip_set_sound_devices("", "", "");
    const double idleDefault = IdleCpuMilliseconds(kIdle);
    for (int i = 0; i < rounds; ++i) {
        settle();
        if (auto ms = RingRound(events, port, "speaker")) ringOnDefault.push_back(*ms);
    }
    sip_quit();
    Report("incoming-call event -> first ring", ring);
    Report("the same on the default device", ringOnDefault);
    Report("ringing event -> first ringback", ringback);
    std::printf(
        "idle engine, processor time per minute: %.0f ms with a chosen ringer, %.0f ms "
        "with the defaults\n",
        idleChosen * 60 / kIdle.count(), idleDefault * 60 / kIdle.count());
    const auto all = static_cast<size_t>(rounds);
    return ring.size() == all && ringOnDefault.size() == all && ringback.size() == all ? 0 : 1;
}
