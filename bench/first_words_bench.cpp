// First words and lost packets through the network lab's home router, the client's engine
// beside baresip on the same path in the same run. The near end sits in the lab's home
// behind the NAT with STUN: the engine in this process (the library given), or baresip. The
// far end is baresip on the lab's Internet side without ICE, like a carrier's gateway, or, in
// the "ICE" rows, a second engine behind the lab's other home router, both ends doing ICE. Each
// end plays a tone into its microphone and records its speaker, one recording per end
// running through the whole call.
//   - first words: from the 200 OK to the INVITE, as it passes the home's interface, to the
//     first 20-ms frame of the other end's tone in each end's recording, calls both ways;
//     beside it, when the first RTP packet reached each end's interface. The "far engine"
//     row calls in from a second engine on the Internet side without ICE: a gateway that is
//     not baresip; and how many of the near end's packets reached the far end in bursts;
//   - share: of the 100-ms blocks of a call's last 10 s, those carrying the other end's tone,
//     at 5 % and 15 % of the media lost at random each way on the router; beside it, how
//     each end's packets arrived in those 10 s (lost on the way, held back by the sender,
//     frames the sender left out).
// PCMU and opus, ROUNDS rounds; the summary gives the median and range. MEASURE runs only the
// measures whose name starts so ("first", "share", "share %, 15"), CODEC only that codec.
// With FIRST_WORDS_KEEP naming a folder, each share call leaves there both ends' measured
// sound (raw, 16-bit mono at 16 kHz) and when each RTP packet reached each end.
//   tools/netlab/netlab run -- build/bin/first_words_bench LIBSIPSTACK [ROUNDS [MEASURE [CODEC]]]
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// An RTP packet as it arrived.
struct RtpArrival {
    Clock::time_point at;
    std::uint16_t sequence;
    std::uint32_t timestamp;
};

// The IPv4 packet as RTP over UDP: version 2, not RTCP, not on the SIP or STUN/TURN port (a
// STUN message starts with two zero bits); nothing for anything else.
std::optional<RtpArrival> ParseRtp(const unsigned char* packet, size_t length,
                                   Clock::time_point at) {
    if (length < 28 || packet[0] >> 4 != 4 || packet[9] != IPPROTO_UDP) return std::nullopt;
    const size_t header = (packet[0] & 0x0f) * 4u;
    if (length < header + 8 + 12) return std::nullopt;
    const unsigned char* udp = packet + header;
    const auto port = [](const unsigned char* p) { return p[0] << 8 | p[1]; };
    for (const int p : {port(udp), port(udp + 2)})
        if (p == 5060 || p == 3478) return std::nullopt;
    const unsigned char* rtp = udp + 8;
    const int payloadType = rtp[1] & 0x7f;
    if (rtp[0] >> 6 != 2 || (payloadType >= 72 && payloadType <= 76)) return std::nullopt;
    return RtpArrival{
        at, static_cast<std::uint16_t>(port(rtp + 2)),
        static_cast<std::uint32_t>(rtp[4]) << 24 | rtp[5] << 16 | rtp[6] << 8 | rtp[7]};
}

// What passes one of the lab's namespaces' interfaces: when the answer to a call passes (a
// far end's log line comes only after its own media has started and would start the clock
// late), and when the first RTP packet arrives, as the end living there receives it.
class WireWatch {
  public:
    // netns: a namespace of the lab; empty: this process's.
    explicit WireWatch(const std::string& netns) {
        thread_ = std::thread([this, netns] { Run(netns); });
    }
    ~WireWatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    WireWatch(const WireWatch&) = delete;
    WireWatch& operator=(const WireWatch&) = delete;

    // Forgets the last answer and packet; the next ones seen are kept.
    void Arm() {
        std::lock_guard lock(mutex_);
        answer_.reset();
        arrivals_.clear();
    }
    std::optional<Clock::time_point> Answer() const {
        std::lock_guard lock(mutex_);
        return answer_;
    }
    std::optional<Clock::time_point> FirstRtp() const {
        std::lock_guard lock(mutex_);
        if (arrivals_.empty()) return std::nullopt;
        return arrivals_.front().at;
    }
    // The RTP packets that arrived since Arm.
    std::vector<RtpArrival> Arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

  private:
    // The namespace is entered by this thread alone; the socket stays in it.
    void Run(const std::string& netns) {
        if (!netns.empty()) {
            const int space = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
            const bool entered = space >= 0 && setns(space, CLONE_NEWNET) == 0;
            if (space >= 0) close(space);
            if (!entered) return;
        }
        // Bound to every protocol: only such a socket sees the packets this host sends.
        const int socket = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
        if (socket < 0) return;
        std::vector<unsigned char> packet(65536);
        while (!stop_) {
            pollfd ready{socket, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length = recvfrom(socket, packet.data(), packet.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
            const auto now = Clock::now();
            if (length <= 0 || from.sll_protocol != htons(ETH_P_IP)) continue;
            const auto size = static_cast<size_t>(length);
            std::lock_guard lock(mutex_);
            if (!answer_ && IsInviteAnswer(packet.data(), size)) answer_ = now;
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            if (const auto rtp = ParseRtp(packet.data(), size, now)) arrivals_.push_back(*rtp);
        }
        close(socket);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> answer_;
    std::vector<RtpArrival> arrivals_;
};

// How one stream arrived from from on: packets lost on the way (missing sequence numbers),
// arrival gaps of 100 ms or more with none lost (the sender held its packets back), and
// frames the sender left out (its timestamps run ahead of its sequence numbers).
std::string ArrivalReport(const std::vector<RtpArrival>& arrivals, Clock::time_point from) {
    std::vector<RtpArrival> kept;
    std::copy_if(arrivals.begin(), arrivals.end(), std::back_inserter(kept),
                 [&](const RtpArrival& a) { return a.at >= from; });
    if (kept.size() < 2) return "no stream";
    std::map<std::uint32_t, int> steps;
    for (size_t i = 1; i < kept.size(); ++i)
        if (static_cast<std::uint16_t>(kept[i].sequence - kept[i - 1].sequence) == 1)
            ++steps[kept[i].timestamp - kept[i - 1].timestamp];
    const std::uint32_t frame =
        std::max_element(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    int lost = 0, held = 0, skipped = 0;
    double longestHeld = 0;
    for (size_t i = 1; i < kept.size(); ++i) {
        const int sequenceStep =
            static_cast<std::uint16_t>(kept[i].sequence - kept[i - 1].sequence);
        if (sequenceStep < 1 || sequenceStep > 1000) continue;
        lost += sequenceStep - 1;
        const double gap =
            std::chrono::duration<double, std::milli>(kept[i].at - kept[i - 1].at).count();
        if (sequenceStep == 1 && gap >= 100) {
            ++held;
            longestHeld = std::max(longestHeld, gap);
        }
        const std::uint32_t timestampStep = kept[i].timestamp - kept[i - 1].timestamp;
        if (frame > 0 && timestampStep > static_cast<std::uint32_t>(sequenceStep) * frame)
            skipped += static_cast<int>((timestampStep - sequenceStep * frame) / frame);
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "%zu packets, %d lost on the way, %d held back >= 100 ms (longest %.0f ms), "
                  "%d frames left out",
                  kept.size(), lost, held, longestHeld, skipped);
    return text;
}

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

// Leaves a share call's measured sound and packet arrivals in the folder FIRST_WORDS_KEEP
// names, if any: NAME-near.raw and NAME-far.raw, what each end heard in the measured time,
// and NAME-near.rtp and NAME-far.rtp, a line per packet that reached the end from that time
// on: ms after it, sequence number, timestamp.
void Keep(const std::string& name, const std::vector<std::int16_t>& nearSamples,
          const std::vector<std::int16_t>& farSamples, const std::vector<RtpArrival>& nearRtp,
          const std::vector<RtpArrival>& farRtp, Clock::time_point from) {
    const char* folder = std::getenv("FIRST_WORDS_KEEP");
    if (!folder || !*folder) return;
    const std::string base = std::string(folder) + "/" + name;
    for (const auto& [end, samples] :
         {std::pair{"-near.raw", &nearSamples}, std::pair{"-far.raw", &farSamples}}) {
        std::ofstream(base + end, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples->data()),
                   static_cast<std::streamsize>(samples->size() * sizeof(std::int16_t)));
    }
    for (const auto& [end, arrivals] :
         {std::pair{"-near.rtp", &nearRtp}, std::pair{"-far.rtp", &farRtp}}) {
        std::ofstream out(base + end);
        for (const RtpArrival& a : *arrivals)
            if (a.at >= from)
                out << std::chrono::duration<double, std::milli>(a.at - from).count() << ' '
                    << a.sequence << ' ' << a.timestamp << '\n';
    }
}

// One call: what each end heard (the first words in ms after the answer, or the share of
// blocks in %) and, for first words, when the first RTP packet reached each end's interface
// (ms after the answer), which tells the sender's part from the receiver's, and how evenly
// the near end's packets reached the far end.
struct Measured {
    double nearHears = -1;
    double farHears = -1;
    std::optional<double> nearRtp;
    std::optional<double> farRtp;
    std::optional<double> farBursts;
};

std::optional<double> MsAfter(Clock::time_point at, const std::optional<Clock::time_point>& then) {
    if (!then) return std::nullopt;
    return std::chrono::duration<double, std::milli>(*then - at).count();
}

// The packets of a stream's first second that arrived less than 5 ms after the one before
// them: a sender whose microphone delivers sound in blocks longer than a packet sends its
// packets in bursts, which a far end's adaptive jitter buffer may answer with a longer delay.
std::optional<double> BurstPackets(const std::vector<RtpArrival>& arrivals) {
    if (arrivals.empty()) return std::nullopt;
    const Clock::time_point end = arrivals.front().at + 1s;
    int bursts = 0;
    for (size_t i = 1; i < arrivals.size() && arrivals[i].at < end; ++i) {
        const bool next =
            static_cast<std::uint16_t>(arrivals[i].sequence - arrivals[i - 1].sequence) == 1;
        if (next && arrivals[i].at - arrivals[i - 1].at < 5ms) ++bursts;
    }
    return bursts;
}

class Bench {
  public:
    explicit Bench(std::string library) : library_(std::move(library)) {
        nearSound_.server.UseInThisProcess();
    }

    // near "engine" or "baresip"; incoming: the far end calls; loss in percent.
    Measured Call(const std::string& near, bool opus, bool incoming, int loss, bool share) {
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
        ArmWires();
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
            return {};
        }
        if (loss > 0) test::SetLabMediaLoss(loss);
        test::Listen(share ? kLossWarmUp + kLossMeasured : kFirstWordsCall);
        const Clock::time_point measuredFrom = Clock::now() - kLossMeasured;
        const auto nearSamples = nearHears.recording.Stop();
        const auto farSamples = farHears.recording.Stop();
        test::SetLabMediaLoss(0);
        if (near == "engine") {
            engine_->sip_terminate(-1);
            events_->Next(kSipCallEnded);
        }
        if (share) {
            std::printf("  arrivals at the near end: %s\n  at the far end: %s\n",
                        ArrivalReport(homeWire_.Arrivals(), measuredFrom).c_str(),
                        ArrivalReport(netWire_.Arrivals(), measuredFrom).c_str());
            const auto nearMeasured = Tail(nearSamples, kLossMeasured);
            const auto farMeasured = Tail(farSamples, kLossMeasured);
            Keep(near + "-" + (opus ? "opus" : "PCMU") + "-" + std::to_string(loss) + "-" +
                     std::to_string(++shareCalls_),
                 nearMeasured, farMeasured, homeWire_.Arrivals(), netWire_.Arrivals(),
                 measuredFrom);
            Measured shares;
            shares.nearHears = test::ToneBlockShare(nearMeasured, kFarTone) * 100;
            shares.farHears = test::ToneBlockShare(farMeasured, kNearTone) * 100;
            return shares;
        }
        const Clock::time_point answered = homeWire_.Answer().value_or(*established);
        return FirstWords(nearHears, nearSamples, farHears, farSamples, answered, netWire_);
    }

    // First words between the engine and a second engine (talvoro-far-end): with ice, behind
    // the far home's router, both with STUN and ICE, as two clients of the service call each
    // other; without, on the lab's Internet side with neither, as a gateway that is not
    // baresip.
    Measured CallEngineFarEnd(bool incoming, bool ice) {
        const std::string server = Lab("NETLAB_SIP_SERVER");
        StartEngine();
        QProcessEnvironment environment = farSound_.server.Environment();
        if (ice)
            environment.insert("TALVORO_STUN_SERVER",
                               QString::fromStdString(Lab("NETLAB_STUN_SERVER")));
        else
            environment.remove("TALVORO_STUN_SERVER");
        test::FarEnd far(Lab(ice ? "NETLAB_FAR_HOME" : "NETLAB_NET"), "90000001", server,
                         environment, test::FarEnd::kAnswer);
        if (!far.Expect("registered")) {
            std::fprintf(stderr, "no far end:\n%s\n", far.Log().c_str());
            return {};
        }
        Recording nearHears(nearSound_.server);
        Recording farHears(farSound_.server);
        test::Listen(kRecordingSettles);
        ArmWires();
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
        const auto answer = homeWire_.Answer();
        if (!answered || !answer) {
            std::fprintf(stderr, "no call:\n%s\n", far.Log().c_str());
            return {};
        }
        return FirstWords(nearHears, nearSamples, farHears, farSamples, *answer,
                          ice ? farHomeWire_ : netWire_);
    }

  private:
    // One engine, registered once, for every call of the run.
    void StartEngine() {
        if (engine_) return;
        setenv("TALVORO_STUN_SERVER", Lab("NETLAB_STUN_SERVER").c_str(), 1);
        // Behind the symmetric NAT the engine has the TURN relay a client there is given.
        if (Lab("NETLAB_NAT") == "symmetric") {
            setenv("TALVORO_TURN_SERVER", Lab("NETLAB_STUN_SERVER").c_str(), 1);
            setenv("TALVORO_TURN_USER", Lab("NETLAB_TURN_USER").c_str(), 1);
            setenv("TALVORO_TURN_PASSWORD", Lab("NETLAB_TURN_PASSWORD").c_str(), 1);
        }
        engine_ = std::make_unique<SipEngine>();
        events_ = std::make_unique<test::SipEventLog>(*engine_);
        engine_->Load(library_);
        engine_->sip_init("talvoro-bench", 0, 11);
        engine_->sip_register("80000001", "secret", Lab("NETLAB_SIP_SERVER"), 120);
        events_->Next(kSipRegistered);
    }

    void ArmWires() {
        for (WireWatch* wire : {&homeWire_, &netWire_, &farHomeWire_})
            wire->Arm();
    }

    Measured FirstWords(const Recording& nearHears, const std::vector<std::int16_t>& nearSamples,
                        const Recording& farHears, const std::vector<std::int16_t>& farSamples,
                        Clock::time_point answered, const WireWatch& farWire) const {
        return {FirstWordsMs(nearSamples, nearHears.started, answered, kFarTone),
                FirstWordsMs(farSamples, farHears.started, answered, kNearTone),
                MsAfter(answered, homeWire_.FirstRtp()), MsAfter(answered, farWire.FirstRtp()),
                BurstPackets(farWire.Arrivals())};
    }

    void AnswerEngineCall() {
        if (const auto incoming = events_->Next(kSipIncoming))
            engine_->sip_answer(static_cast<int>(incoming->lParam));
    }

    std::string library_;
    int shareCalls_ = 0;
    // The engine reads which sound server to use once per process: one server per end for
    // the whole run, their tones playing throughout.
    Sound nearSound_{kNearTone};
    Sound farSound_{kFarTone};
    std::unique_ptr<SipEngine> engine_;
    std::unique_ptr<test::SipEventLog> events_;
    WireWatch homeWire_{""};
    WireWatch netWire_{Lab("NETLAB_NET")};
    WireWatch farHomeWire_{Lab("NETLAB_FAR_HOME")};
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Summary(const std::vector<double>& values) {
    if (values.empty()) return "";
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
    struct Series {
        std::vector<double> nearHears, farHears, nearRtp, farRtp, farBursts;
    };
    std::map<Key, Series> results;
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
                const std::vector<Kind> kinds = {{"first ms, in, ICE", true, 0, false},
                                                 {"first ms, out, ICE", false, 0, false},
                                                 {"first ms, in", true, 0, false},
                                                 {"first ms, out", false, 0, false},
                                                 {"share %, no loss", false, 0, true},
                                                 {"share %, 5% loss", false, 5, true},
                                                 {"share %, 15% loss", false, 15, true},
                                                 {"first ms, in, far engine", true, 0, false}};
                for (const Kind& kind : kinds) {
                    if (kind.incoming && near == "baresip") continue;
                    if (std::string(kind.name).rfind(measure, 0) != 0) continue;
                    if (!onlyCodec.empty() && codec != onlyCodec) continue;
                    const std::string name = kind.name;
                    const bool ice = name.find("ICE") != std::string::npos;
                    const bool farEngine = ice || name.find("far engine") != std::string::npos;
                    // Both engines agree on opus; baresip does no ICE with this library.
                    if (farEngine && (near == "baresip" || !opus)) continue;
                    const Measured measured =
                        farEngine ? bench.CallEngineFarEnd(kind.incoming, ice)
                                  : bench.Call(near, opus, kind.incoming, kind.loss, kind.share);
                    std::printf(
                        "%-5s %-8s %-25s round %d: near %.0f far %.0f rtp %.0f / %.0f bursts "
                        "%.0f\n",
                        codec.c_str(), near.c_str(), kind.name, round, measured.nearHears,
                        measured.farHears, measured.nearRtp.value_or(-1),
                        measured.farRtp.value_or(-1), measured.farBursts.value_or(-1));
                    std::fflush(stdout);
                    Series& entry = results[{codec, near, kind.name}];
                    entry.nearHears.push_back(measured.nearHears);
                    entry.farHears.push_back(measured.farHears);
                    if (measured.nearRtp) entry.nearRtp.push_back(*measured.nearRtp);
                    if (measured.farRtp) entry.farRtp.push_back(*measured.farRtp);
                    if (measured.farBursts) entry.farBursts.push_back(*measured.farBursts);
                }
            }
        }
    }
    std::printf(
        "\n| codec | measure | near end | heard at the near end | heard at the far end | first "
        "RTP at the near end | first RTP at the far end | packets in bursts at the far end, "
        "first s | goal |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    auto medians = [](const Series& values) {
        return Medians{Median(values.nearHears), Median(values.farHears)};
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
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", key.codec.c_str(),
                    key.kind.c_str(), key.near.c_str(), Summary(values.nearHears).c_str(),
                    Summary(values.farHears).c_str(), Summary(values.nearRtp).c_str(),
                    Summary(values.farRtp).c_str(), Summary(values.farBursts).c_str(),
                    goal.c_str());
    }
    return 0;
}
