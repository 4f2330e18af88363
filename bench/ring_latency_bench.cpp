// How soon the call sounds are heard, on a private sound server with sipp as the far end:
// the ring on the chosen ringer and on the default device after an incoming call, and the
// ringback on the speaker after the far end's 180. Each start is timed at four points: the
// SIP message arriving at the engine's socket, the engine's event, the first ring sample
// the client hands to the sound system (PulseAudio or ALSA) and the first one a recording
// of the output's monitor delivers. Last, the processor time an idle engine takes with a
// chosen device (whose presence it checks every few seconds) and with the defaults only.
//   ring_latency_bench [ROUNDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "sound_handoff.h"
#include "support/pulse_audio.h"
#include "support/sip_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kChunkSamples = 80;  // 5 ms at the recording rate
constexpr int kHeardLevel = 1000;  // about -30 dBFS
constexpr auto kWait = 20s;
constexpr auto kSettle = 2s;
// Longer than the two seconds a null sink renders ahead while no reader asks for less.
constexpr auto kMonitorSettle = 2500ms;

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

// Reads an output's monitor in 5-ms pieces and notes when loud ones arrive. A null sink
// with no low-latency reader renders up to two seconds ahead, and a reader that has just
// connected hears a new stream only once that stretch has played out: the recording runs
// through the whole benchmark and is given time to settle before the first round.
class Monitor {
  public:
    explicit Monitor(const std::string& sink) {
        const std::string command =
            "exec parec --device=" + sink + ".monitor --latency-msec=5 --format=s16le --rate=" +
            std::to_string(talvoro::test::kSoundRate) + " --channels=1 --raw";
        pipe_ = popen(command.c_str(), "r");
        if (pipe_) reader_ = std::thread([this] { Read(); });
    }
    ~Monitor() {
        stop_ = true;
        if (pipe_) pclose(pipe_);  // ends parec and with it the reader's fread
        if (reader_.joinable()) reader_.join();
    }
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // The first loud piece that arrived at `after` or later.
    std::optional<Clock::time_point> LoudAfter(Clock::time_point after) {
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

// The engine's socket reads its first message with stamping still off (see ArrivalAfter): a
// keep-alive of an empty line makes that first message one nobody times.
void PrimeArrivalStamps(int enginePort) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(enginePort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static constexpr char kKeepAlive[] = "\r\n\r\n";
    sendto(fd, kKeepAlive, sizeof kKeepAlive - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

// One start of a call sound, timed where the SIP message arrived, where the engine told of
// it, where the first loud sample was handed to the sound system and where it was heard.
struct Timeline {
    std::optional<Clock::time_point> arrived, event, handedOver, heard;
    bool Complete() const { return arrived && event && handedOver && heard; }
};

Timeline Follow(Events& events, unsigned int message, const char* sipStart, Clock::time_point since,
                Monitor& monitor) {
    Timeline t;
    t.event = events.Next(message);
    if (!t.event) return t;
    t.arrived = handoff::ArrivalAfter(sipStart, since);
    t.handedOver = handoff::SoundStartAfter(since, kWait);
    t.heard = monitor.LoudAfter(since);
    return t;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The figures of one sound over all rounds, stage by stage.
class Series {
  public:
    Series(std::string title, std::string arrival, std::string event)
        : title_(std::move(title)), arrival_(std::move(arrival)), event_(std::move(event)) {}

    void Add(const Timeline& t) {
        if (!t.Complete()) {
            ++failed_;
            return;
        }
        stages_[0].push_back(Milliseconds(*t.event - *t.arrived));
        stages_[1].push_back(Milliseconds(*t.handedOver - *t.event));
        stages_[2].push_back(Milliseconds(*t.heard - *t.handedOver));
        stages_[3].push_back(Milliseconds(*t.heard - *t.event));
    }
    int failed() const { return failed_; }

    void Print() const {
        std::printf("%s: %zu rounds, %d without a figure\n", title_.c_str(), stages_[0].size(),
                    failed_);
        const std::string names[] = {arrival_ + " arrives -> " + event_,
                                     event_ + " -> first sample handed to the sound system",
                                     "handed over -> heard on the output's monitor",
                                     event_ + " -> heard"};
        for (size_t i = 0; i < std::size(names); ++i)
            PrintStage(names[i], stages_[i]);
    }

  private:
    // The first round apart: with no key folder (sip_set_key_folder), the session's first
    // incoming call waits while the core makes the certificate it would answer a DTLS-SRTP
    // offer with.
    static void PrintStage(const std::string& name, std::vector<double> figures) {
        if (figures.empty()) return;
        const double first = figures.front();
        std::sort(figures.begin(), figures.end());
        std::printf("  %-64s median %6.1f ms  min %6.1f  max %6.1f  first %6.1f\n", name.c_str(),
                    figures[figures.size() / 2], figures.front(), figures.back(), first);
    }

    std::string title_, arrival_, event_;
    std::vector<double> stages_[4];
    int failed_ = 0;
};

void RingRound(Events& events, int enginePort, Monitor& monitor, Series& series) {
    const auto since = Clock::now();
    const auto caller = talvoro::test::CallFrom("<sip:13800138000@127.0.0.1>", enginePort, 600000);
    series.Add(Follow(events, SIP_MSG_INCOMING, "INVITE ", since, monitor));
    sip_reject(-1);
    events.Next(SIP_MSG_CALL_ENDED);
    caller->Succeeded();
}

void RingbackRound(Events& events, Monitor& monitor, Series& series) {
    talvoro::test::Sipp line("ring", {});
    const auto since = Clock::now();
    if (sip_call("1001", "88880002", line.address().c_str()) < 0) {
        series.Add({});
        return;
    }
    series.Add(Follow(events, SIP_MSG_RINGING, "SIP/2.0 180 ", since, monitor));
    sip_terminate(-1);
    events.Next(SIP_MSG_CALL_ENDED);
    line.Succeeded();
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
    // The recordings' readers would count in the idle engine's processor time: they run
    // only around the rounds.
    std::optional<Monitor> speaker(std::in_place, "speaker");
    std::optional<Monitor> ringer(std::in_place, "ringer");

    Events events;
    const int port = talvoro::test::FreeUdpPort();
    sip_init(&Events::Post, &events, "bench", port, 0);
    sip_set_call_sounds(TALVORO_BIN_DIR "/ring.wav", TALVORO_BIN_DIR "/ringback.wav",
                        TALVORO_BIN_DIR "/busy.wav");
    sip_set_sound_devices("", "", "PulseAudio: ringer");
    PrimeArrivalStamps(port);
    std::this_thread::sleep_for(kMonitorSettle);

    Series ring("ring on the chosen ringer (PulseAudio stream)", "INVITE", "incoming-call event");
    Series ringOnDefault("ring on the default device (ALSA default)", "INVITE",
                         "incoming-call event");
    Series ringback("ringback on the default device (ALSA default)", "180", "ringing event");
    // Each round starts once the tone of the last call's end has faded.
    auto settle = [] { std::this_thread::sleep_for(kSettle); };
    for (int i = 0; i < rounds; ++i) {
        settle();
        RingRound(events, port, *ringer, ring);
        settle();
        RingbackRound(events, *speaker, ringback);
    }
    speaker.reset();
    ringer.reset();
    constexpr auto kIdle = 15s;
    const double idleChosen = IdleCpuMilliseconds(kIdle);
    sip_set_sound_devices("", "", "");
    const double idleDefault = IdleCpuMilliseconds(kIdle);
    speaker.emplace("speaker");
    std::this_thread::sleep_for(kMonitorSettle);
    for (int i = 0; i < rounds; ++i) {
        settle();
        RingRound(events, port, *speaker, ringOnDefault);
    }
    sip_quit();
    for (const Series* series : {&ring, &ringOnDefault, &ringback})
        series->Print();
    std::printf(
        "idle engine, processor time per minute: %.0f ms with a chosen ringer, %.0f ms "
        "with the defaults\n",
        idleChosen * 60 / kIdle.count(), idleDefault * 60 / kIdle.count());
    return ring.failed() + ringOnDefault.failed() + ringback.failed() == 0 ? 0 : 1;
}
