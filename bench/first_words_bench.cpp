// First words and lost packets through the network lab's home router, the client's engine
// beside baresip on the same path in the same run. The near end sits in the lab's home
// behind the NAT with STUN: the engine in this process (the library given), or baresip. The
// far end is baresip on the lab's Internet side without ICE, like a carrier's gateway. Each
// end plays a tone into its microphone and records its speaker, one recording per end
// running through the whole call.
//   - first words: from the far end's "Call established" (its 200 OK sent or received) to
//     the first 20-ms frame of the other end's tone in each end's recording, calls both ways;
//   - share: of the 100-ms blocks of a call's last 10 s, those carrying the other end's tone,
//     at 5 % and 15 % of the media lost at random each way on the router.
// PCMU and opus, ROUNDS rounds; the summary gives the median and range.
//   tools/netlab/netlab run -- build/bin/first_words_bench LIBSIPSTACK [ROUNDS]
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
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
    }
    test::PulseAudioServer server;
    std::optional<test::TonePlayer> microphone;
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
        Recording nearHears(nearSound.server);
        Recording farHears(farSound.server);
        // A monitor recording hears the streams that start in its first seconds late.
        test::Listen(kRecordingSettles);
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
        return {FirstWordsMs(nearSamples, nearHears.started, *established, kFarTone),
                FirstWordsMs(farSamples, farHears.started, *established, kNearTone)};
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
};

std::string Summary(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%6.0f [%.0f-%.0f]", median, values.front(), values.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || Lab("NETLAB_HOME").empty()) {
        std::fprintf(stderr, "usage: tools/netlab/netlab run -- %s LIBSIPSTACK [ROUNDS]\n",
                     argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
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
                const std::vector<Kind> kinds = {{"first ms, in", true, 0, false},
                                                 {"first ms, out", false, 0, false},
                                                 {"share %, no loss", false, 0, true},
                                                 {"share %, 5% loss", false, 5, true},
                                                 {"share %, 15% loss", false, 15, true}};
                for (const Kind& kind : kinds) {
                    if (kind.incoming && near == "baresip") continue;
                    const auto [nearValue, farValue] =
                        bench.Call(near, opus, kind.incoming, kind.loss, kind.share);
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
        "\n| codec | measure | near end | heard at the near end | heard at the far end |\n"
        "|---|---|---|---|---|\n");
    for (const auto& [key, values] : results)
        std::printf("| %s | %s | %s | %s | %s |\n", key.codec.c_str(), key.kind.c_str(),
                    key.near.c_str(), Summary(values.first).c_str(),
                    Summary(values.second).c_str());
    return 0;
}
