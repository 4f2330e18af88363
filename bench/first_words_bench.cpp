// First words and lost packets through the network lab's home router, the client's engine
// beside baresip on the same path in the same run. The near end sits in the lab's home
// behind the NAT with STUN: the engine in this process (the library given), or baresip. The
// far end is baresip on the lab's Internet side without ICE, like a carrier's gateway, or, in
// the "ICE" rows, a second engine behind the lab's other home router, both ends doing ICE. Each
// end plays a tone into its microphone and records its speaker, one recording per end
// running through the whole call.
//   - first words: from the 200 OK to the INVITE, as it passes the home's interface, to the
//     first 20-ms frame of the other end's tone in each end's recording, calls both ways;
//   - share: of the 100-ms blocks of a call's last 10 s, those carrying the other end's tone,
//     at 5 % and 15 % of the media lost at random each way on the router.
// PCMU and opus, ROUNDS rounds; the summary gives the median and range. MEASURE runs only the
// measures whose name starts so ("first", "share", "share %, 15"), CODEC only that codec.
//   tools/netlab/netlab run -- build/bin/first_words_bench LIBSIPSTACK [ROUNDS [MEASURE [CODEC]]]
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "support/baresip_peer.h"
#include "support/far_end.h"
#include "support/pulse_audio.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace {

using namespace std::chrono_literals;
using talvoro::test::Lab;
using namespace talvoro;
using Clock = std::chrono::steady_clock;

constexpr double kNearTone = 700;
constexpr double kFarTone = 1100;
constexpr auto kFirstWordsCall = 4s;
constexpr auto kRecordingSettles = 3s;
constexpr auto kLossWarmUp = 12s;
constexpr auto kLossMeasured = 10s;

struct Sound {
    explicit Sound(double tone) : server({"speaker", "mic_feed"}) {
        server.SetDefaultSink("speaker");
        server.SetDefaultSource("mic_feed.monitor");
        microphone.emplace(server, "mic_feed", tone, std::chrono::seconds(3600));
        microphoneRunning.emplace(server, "mic_feed");
    }
    test::PulseAudioServer server;
    std::optional<test::TonePlayer> microphone;
    // A null sink nobody records renders its sound in blocks of up to 2 s, so that a
    // microphone opened on its monitor would hear its first sound that late; a real
    // microphone delivers from its first period. A recording of its own kept running makes
    // the lab's microphone do the same.
    std::optional<test::SinkRecording> microphoneRunning;
};

// Whether an IPv4 packet is a SIP response 200 to an INVITE over UDP. An answer carrying
// ICE candidates may not fit one packet: the first fragment of a 200 whose CSeq line is in a
// later one counts too (only an answer with a session description is that long).
bool IsInviteAnswer(const unsigned char* packet, size_t length) {
    if (length < 28 || packet[0] >> 4 != 4 || packet[9] != IPPROTO_UDP) return false;
    const bool firstFragment = (packet[6] & 0x1f) == 0 && packet[7] == 0;
    const bool moreFragments = packet[6] & 0x20;
    const size_t header = (packet[0] & 0x0f) * 4u;
    if (!firstFragment || length < header + 8) return false;
    const std::string_view sip(reinterpret_cast<const char*>(packet) + header + 8,
                               length - header - 8);
    if (sip.rfind("SIP/2.0 200", 0) != 0) return false;
    const size_t cseq = sip.find("\nCSeq:");
    if (cseq == std::string_view::npos) return moreFragments;
    const std::string_view line = sip.substr(cseq, sip.find('\n', cseq + 1) - cseq);
    return line.find("INVITE") != std::string_view::npos;
}

// When the answer to a call passes the lab home's interfaces, both near ends living there: a
// far end's log line comes only after its own media has started and would start the clock
// late.
class AnswerCapture {
  public:
    // Bound to every protocol: only such a socket sees the packets this host sends.
    AnswerCapture() : socket_(socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL))) {
        if (socket_ >= 0) thread_ = std::thread([this] { Run(); });
    }
    ~AnswerCapture() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (socket_ >= 0) close(socket_);
    }
    AnswerCapture(const AnswerCapture&) = delete;
    AnswerCapture& operator=(const AnswerCapture&) = delete;

    // Forgets the last answer; the next one seen is kept.
    void Arm() {
        std::lock_guard lock(mutex_);
        answer_.reset();
    }
    std::optional<Clock::time_point> Answer() const {
        std::lock_guard lock(mutex_);
        return answer_;
    }

  private:
    void Run() {
        std::vector<unsigned char> packet(65536);
        while (!stop_) {
            pollfd ready{socket_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length = recvfrom(socket_, packet.data(), packet.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
            const auto now = Clock::now();
            if (length <= 0 || from.sll_protocol != htons(ETH_P_IP) ||
                !IsInviteAnswer(packet.data(), static_cast<size_t>(length)))
                continue;
            std::lock_guard lock(mutex_);
            if (!answer_) answer_ = now;
        }
    }

    int socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> answer_;
};

// A recording and when its first sample was taken.
struct Recording {
    Recording(const test::PulseAudioServer& server) : recording(server, "speaker") {}
    test::SinkRecording recording;
    Clock::time_point started = Clock::now();
};

// Milliseconds from at to the first frame of the tone in the recording; -1 when never.
double FirstWordsMs(const std::vector<std::int16_t>& samples, Clock::time_point started,
                    Clock::time_point at, double tone) {
    const auto offset = std::chrono::duration<double>(at - started).count();
    const size_t from = static_cast<size_t>(std::max(0.0, offset) * test::kSoundRate);
    const auto first = test::FirstToneSample(samples, tone, from);
    if (!first) return -1;
    return (static_cast<double>(*first) / test::kSoundRate - offset) * 1000;
}

std::vector<std::int16_t> Tail(std::vector<std::int16_t> samples, std::chrono::seconds length) {
    const size_t keep = static_cast<size_t>(length.count()) * test::kSoundRate;
    if (samples.size() > keep) samples.erase(samples.begin(), samples.end() - keep);
    return samples;
}

class Bench {
  public:
    explicit Bench(std::string library) : library_(std::move(library)) {
        nearSound_.server.UseInThisProcess();
    }

    // near "engine" or "baresip"; incoming: the far end calls; loss in percent.
    // Results: near's and far's first words (ms) or shares (%).
    std::pair<double, double> Call(const std::string& near, bool opus, bool incoming, int loss,
                                   bool share) {
        Sound& nearSound = nearSound_;
        Sound& farSound = farSound_;
        const std::string server = Lab("NETLAB_SIP_SERVER");
        const std::string stunHost =
            Lab("NETLAB_STUN_SERVER").substr(0, Lab("NETLAB_STUN_SERVER").find(':'));
        std::unique_ptr<test::BaresipPeer> farLine;
        if (!incoming) {
            farLine = std::make_unique<test::BaresipPeer>(
                farSound.server.Environment(),
                test::BaresipOptions{
                    .netns = Lab("NETLAB_NET"),
                    .account = "<sip:90000002@" + server + ">;auth_pass=x;answermode=auto",
                    .opus = opus,
                    .dial = ""});
            farLine->Expect("200 OK");
        }
        const std::string nearUser = near == "engine" ? "80000001" : "80000002";
        Recording nearHears(nearSound.server);
        Recording farHears(farSound.server);
        // A monitor recording hears the streams that start in its first seconds late.
        test::Listen(kRecordingSettles);
        answers_.Arm();
        std::unique_ptr<test::BaresipPeer> nearPhone;
        if (near == "engine") {
            StartEngine();
        } else {
            nearPhone = std::make_unique<test::BaresipPeer>(
                nearSound.server.Environment(),
                test::BaresipOptions{
                    .netns = "",
                    .account = "<sip:" + nearUser + "@" + server +
                               ">;auth_pass=x;answermode=auto;medianat=stun;stunserver=\"stun:" +
                               stunHost + "\"",
                    .opus = opus,
                    .dial = incoming ? "" : "90000002"});
            if (incoming) nearPhone->Expect("200 OK");
        }
        std::unique_ptr<test::BaresipPeer> farCaller;
        if (incoming)
            farCaller = std::make_unique<test::BaresipPeer>(
                farSound.server.Environment(),
                test::BaresipOptions{.netns = Lab("NETLAB_NET"),
                                     .account = "<sip:90000009@" + server +
                                                ">;regint=0;outbound=\"sip:" + server + "\"",
                                     .opus = opus,
                                     .dial = nearUser});
        if (near == "engine" && !incoming) engine_->sip_call("80000001", "90000002", server);
        if (near == "engine" && incoming) AnswerEngineCall();
        test::BaresipPeer& far = incoming ? *farCaller : *farLine;
        const auto established = far.Expect("Call established");
        if (!established) {
            std::fprintf(stderr, "no call:\n%s\n", far.Log().c_str());
            return {-1, -1};
        }
        if (loss > 0) test::SetLabMediaLoss(loss);
        test::Listen(share ? kLossWarmUp + kLossMeasured : kFirstWordsCall);
        const auto nearSamples = nearHears.recording.Stop();
        const auto farSamples = farHears.recording.Stop();
        test::SetLabMediaLoss(0);
        if (near == "engine") {
            engine_->sip_terminate(-1);
            events_->Next(kSipCallEnded);
        }
        if (share)
            return {test::ToneBlockShare(Tail(nearSamples, kLossMeasured), kFarTone) * 100,
                    test::ToneBlockShare(Tail(farSamples, kLossMeasured), kNearTone) * 100};
        const Clock::time_point answered = answers_.Answer().value_or(*established);
        return {FirstWordsMs(nearSamples, nearHears.started, answered, kFarTone),
                FirstWordsMs(farSamples, farHears.started, answered, kNearTone)};
    }

    // First words between the engine and a second engine (talvoro-far-end) behind the far
    // home's router, both with STUN and ICE, as two clients of the service call each other.
    std::pair<double, double> CallIceFarEnd(bool incoming) {
        const std::string server = Lab("NETLAB_SIP_SERVER");
        StartEngine();
        QProcessEnvironment environment = farSound_.server.Environment();
        environment.insert("TALVORO_STUN_SERVER",
                           QString::fromStdString(Lab("NETLAB_STUN_SERVER")));
        test::FarEnd far(Lab("NETLAB_FAR_HOME"), "90000001", server, environment,
                         test::FarEnd::kAnswer);
        if (!far.Expect("registered")) {
            std::fprintf(stderr, "no far end:\n%s\n", far.Log().c_str());
            return {-1, -1};
        }
        Recording nearHears(nearSound_.server);
        Recording farHears(farSound_.server);
        test::Listen(kRecordingSettles);
        answers_.Arm();
        if (incoming) {
            far.Send("call 80000001");
            AnswerEngineCall();
        } else {
            engine_->sip_call("80000001", "90000001", server);
        }
        const bool answered = far.Expect("answered").has_value();
        test::Listen(kFirstWordsCall);
        const auto nearSamples = nearHears.recording.Stop();
        const auto farSamples = farHears.recording.Stop();
        engine_->sip_terminate(-1);
        events_->Next(kSipCallEnded);
        const auto answer = answers_.Answer();
        if (!answered || !answer) {
            std::fprintf(stderr, "no call:\n%s\n", far.Log().c_str());
            return {-1, -1};
        }
        return {FirstWordsMs(nearSamples, nearHears.started, *answer, kFarTone),
                FirstWordsMs(farSamples, farHears.started, *answer, kNearTone)};
    }

  private:
    // One engine, registered once, for every call of the run.
    void StartEngine() {
        if (engine_) return;
        setenv("TALVORO_STUN_SERVER", Lab("NETLAB_STUN_SERVER").c_str(), 1);
        engine_ = std::make_unique<SipEngine>();
        events_ = std::make_unique<test::SipEventLog>(*engine_);
        engine_->Load(library_);
        engine_->sip_init("talvoro-bench", 0, 11);
        engine_->sip_register("80000001", "secret", Lab("NETLAB_SIP_SERVER"), 120);
        events_->Next(kSipRegistered);
    }

    void AnswerEngineCall() {
        if (const auto incoming = events_->Next(kSipIncoming))
            engine_->sip_answer(static_cast<int>(incoming->lParam));
    }

    std::string library_;
    // The engine reads which sound server to use once per process: one server per end for
    // the whole run, their tones playing throughout.
    Sound nearSound_{kNearTone};
    Sound farSound_{kFarTone};
    std::unique_ptr<SipEngine> engine_;
    std::unique_ptr<test::SipEventLog> events_;
    AnswerCapture answers_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Summary(const std::vector<double>& values) {
    char text[64];
    std::snprintf(text, sizeof text, "%6.0f [%.0f-%.0f]", Median(values),
                  *std::min_element(values.begin(), values.end()),
                  *std::max_element(values.begin(), values.end()));
    return text;
}

// The goals: first words heard within 300 ms of the answer at both ends (a median never
// heard, -1, misses it); under loss, the engine's tone in at least as many blocks as the
// baresip pair's. Empty where there is nothing to compare.
using Medians = std::pair<double, double>;
std::string Goal(bool firstWords, const Medians& measured, const std::optional<Medians>& pair) {
    constexpr double kFirstWordsGoalMs = 300;
    if (firstWords) {
        const auto within = [](double ms) { return ms >= 0 && ms <= kFirstWordsGoalMs; };
        return within(measured.first) && within(measured.second) ? "met" : "missed";
    }
    if (!pair) return "";
    return measured.first >= pair->first && measured.second >= pair->second ? "met" : "missed";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || Lab("NETLAB_HOME").empty()) {
        std::fprintf(
            stderr, "usage: tools/netlab/netlab run -- %s LIBSIPSTACK [ROUNDS [MEASURE [CODEC]]]\n",
            argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string measure = argc > 3 ? argv[3] : "";
    const std::string onlyCodec = argc > 4 ? argv[4] : "";
    Bench bench(argv[1]);
    struct Key {
        std::string codec, near, kind;
        bool operator<(const Key& o) const {
            return std::tie(codec, kind, near) < std::tie(o.codec, o.kind, o.near);
        }
    };
    std::map<Key, std::pair<std::vector<double>, std::vector<double>>> results;
    for (int round = 1; round <= rounds; ++round) {
        for (const bool opus : {false, true}) {
            for (const std::string near : {"engine", "baresip"}) {
                const std::string codec = opus ? "opus" : "PCMU";
                struct Kind {
                    const char* name;
                    bool incoming;
                    int loss;
                    bool share;
                };
                // A baresip near end cannot be called: it registers its home address, which
                // the lab's registrar keeps as it is.
                const std::vector<Kind> kinds = {
                    {"first ms, in, ICE", true, 0, false}, {"first ms, out, ICE", false, 0, false},
                    {"first ms, in", true, 0, false},      {"first ms, out", false, 0, false},
                    {"share %, no loss", false, 0, true},  {"share %, 5% loss", false, 5, true},
                    {"share %, 15% loss", false, 15, true}};
                for (const Kind& kind : kinds) {
                    if (kind.incoming && near == "baresip") continue;
                    if (std::string(kind.name).rfind(measure, 0) != 0) continue;
                    if (!onlyCodec.empty() && codec != onlyCodec) continue;
                    const bool ice = std::string(kind.name).find("ICE") != std::string::npos;
                    // Both engines agree on opus; baresip does no ICE with this library.
                    if (ice && (near == "baresip" || !opus)) continue;
                    const auto [nearValue, farValue] =
                        ice ? bench.CallIceFarEnd(kind.incoming)
                            : bench.Call(near, opus, kind.incoming, kind.loss, kind.share);
                    std::printf("%-5s %-8s %-18s round %d: near %.0f far %.0f\n", codec.c_str(),
                                near.c_str(), kind.name, round, nearValue, farValue);
                    std::fflush(stdout);
                    auto& entry = results[{codec, near, kind.name}];
                    entry.first.push_back(nearValue);
                    entry.second.push_back(farValue);
                }
            }
        }
    }
    std::printf(
        "\n| codec | measure | near end | heard at the near end | heard at the far end | goal "
        "|\n"
        "|---|---|---|---|---|---|\n");
    auto medians = [](const auto& values) {
        return Medians{Median(values.first), Median(values.second)};
    };
    for (const auto& [key, values] : results) {
        const bool firstWords = key.kind.rfind("first", 0) == 0;
        const auto pair = results.find({key.codec, "baresip", key.kind});
        const bool compared = key.near == "engine" && pair != results.end();
        const std::string goal =
            key.near == "engine"
                ? Goal(firstWords, medians(values),
                       compared ? std::optional(medians(pair->second)) : std::nullopt)
                : "";
        std::printf("| %s | %s | %s | %s | %s | %s |\n", key.codec.c_str(), key.kind.c_str(),
                    key.near.c_str(), Summary(values.first).c_str(), Summary(values.second).c_str(),
                    goal.c_str());
    }
    return 0;
}
