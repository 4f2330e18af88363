#include "support/echo_path.h"

#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "support/rtp_tone_peer.h"

namespace talvoro::test {
namespace {

using namespace std::chrono_literals;

constexpr int kBlocksPerSecond = 50;  // 20-ms blocks
// What the far end's audio may take to reach the engine and come back as echo.
constexpr auto kEchoSettle = 1s;
// The user's voice takes a moment to reach the microphone once it starts.
constexpr auto kVoiceSettle = 500ms;
constexpr double kFloorDb = -96;
// The user's voice, as a share of full scale, and its rhythm.
constexpr double kVoiceLevel = 0.5;
constexpr auto kSyllable = 300ms;
constexpr auto kPause = 60ms;

// The owner module's number of a sink input as pactl's JSON gives it (a string or a number).
QString OwnerModule(const QJsonObject& input) {
    return input.value("owner_module").toVariant().toString();
}

// The sink input the loopback module plays into its sink with.
QString LoopbackInput(const PulseAudioServer& server, const QString& module) {
    const QJsonDocument inputs = QJsonDocument::fromJson(
        QByteArray::fromStdString(server.Pactl({"--format=json", "list", "sink-inputs"})));
    for (const QJsonValue& input : inputs.array())
        if (OwnerModule(input.toObject()) == module)
            return input.toObject().value("index").toVariant().toString();
    return {};
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

size_t At(std::chrono::milliseconds time) {
    return static_cast<size_t>(time.count() * kRtpRate / 1000);
}

std::vector<std::int16_t> Slice(const std::vector<std::int16_t>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    return from < to ? std::vector<std::int16_t>(samples.begin() + from, samples.begin() + to)
                     : std::vector<std::int16_t>();
}

double LevelDb(const std::vector<std::int16_t>& samples) {
    double squares = 0;
    for (const std::int16_t s : samples)
        squares += static_cast<double>(s) * s;
    const double rms = samples.empty() ? 0 : std::sqrt(squares / samples.size()) / 32768;
    return rms > 0 ? std::max(kFloorDb, 20 * std::log10(rms)) : kFloorDb;
}

// The share of 20-ms blocks that carry the user's voice: its tone stands out at no less than
// half the level it was spoken at.
double VoiceShare(const std::vector<std::int16_t>& samples) {
    const size_t block = kRtpRate / kBlocksPerSecond;
    size_t blocks = 0;
    size_t kept = 0;
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        ++blocks;
        const ToneMeasurement tone =
            MeasureTone(Slice(samples, start, start + block), kNearEndTone, kRtpRate);
        if (tone.coverage > 0 && tone.level >= kVoiceLevel / std::numbers::sqrt2 / 2) ++kept;
    }
    return blocks ? static_cast<double>(kept) / blocks : 0;
}

// How much the voice's level swings from one 20-ms block to the next: the median change
// between neighbouring blocks that carry it, as a share of the earlier one. A canceller that
// pumps the voice makes it swing; the voice alone changes by a few percent, most of it where
// a syllable starts or ends, which the median leaves out.
double VoiceSwing(const std::vector<std::int16_t>& samples) {
    const size_t block = kRtpRate / kBlocksPerSecond;
    std::vector<double> changes;
    double last = 0;
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        const ToneMeasurement tone =
            MeasureTone(Slice(samples, start, start + block), kNearEndTone, kRtpRate);
        const double level = tone.coverage > 0 ? tone.level : 0;
        if (level > 0 && last > 0) changes.push_back(std::abs(level - last) / last);
        last = level;
    }
    if (changes.empty()) return 0;
    std::nth_element(changes.begin(), changes.begin() + changes.size() / 2, changes.end());
    return changes[changes.size() / 2];
}

// The user's voice: bursts of the tone with short pauses, as syllables come, so that a noise
// suppressor does not take it for a steady hum.
std::vector<std::int16_t> NearEndVoice(std::chrono::milliseconds length) {
    const std::vector<std::int16_t> tone = MakeTone(kNearEndTone, length, kSoundRate, kVoiceLevel);
    std::vector<std::int16_t> voice(tone.size());
    const size_t syllable = kSoundRate * kSyllable.count() / 1000;
    const size_t spoken = kSoundRate * (kSyllable - kPause).count() / 1000;
    for (size_t i = 0; i < voice.size(); ++i)
        if (i % syllable < spoken) voice[i] = tone[i];
    return voice;
}

// Runs the event loop until the far end has received `length` of audio.
bool AwaitReceived(const RtpTonePeer& farEnd, std::chrono::milliseconds length) {
    const QDeadlineTimer deadline(length + kSipWait);
    while (farEnd.ReceivedSamples() < At(length)) {
        if (deadline.hasExpired()) return false;
        Listen(20ms);
    }
    return true;
}

}  // namespace

EchoPath::EchoPath(const PulseAudioServer& server, const std::string& speaker,
                   const std::string& microphone, std::chrono::milliseconds delay, double lossDb)
    : server_(server) {
    bool ok = false;
    // A fixed delay: both null sinks run on the same clock, and rate adjustment would make
    // the echo wander.
    module_ = server.Pactl(
        {"load-module", "module-loopback", QString::fromStdString("source=" + speaker + ".monitor"),
         QString::fromStdString("sink=" + microphone),
         QString("latency_msec=%1").arg(delay.count()), "adjust_time=0", "source_dont_move=true",
         "sink_dont_move=true"},
        &ok);
    while (!module_.empty() && std::isspace(static_cast<unsigned char>(module_.back())))
        module_.pop_back();
    if (!ok) {
        error_ = "module-loopback cannot be loaded";
        return;
    }
    const QString input = LoopbackInput(server, QString::fromStdString(module_));
    const double amplitude = std::pow(10, -lossDb / 20);
    server.Pactl({"set-sink-input-volume", input, QString::number(amplitude, 'f', 4)}, &ok);
    if (input.isEmpty() || !ok) error_ = "the echo's loss cannot be set";
}

EchoPath::~EchoPath() {
    if (!module_.empty()) server_.Pactl({"unload-module", QString::fromStdString(module_)});
}

std::vector<std::int16_t> SpeechLikeTalk(std::chrono::milliseconds length, int rate) {
    std::mt19937 random(40);
    std::uniform_int_distribution<int> pitch(150, 400);
    std::uniform_int_distribution<int> duration(100, 300);
    constexpr double kAmplitude = 0.25;
    constexpr double kHarmonics[] = {1.0, 0.5, 0.3};
    constexpr double kFade = 0.01;  // seconds at each end of a sound, against clicks
    std::vector<std::int16_t> talk;
    const size_t total = static_cast<size_t>(length.count()) * rate / 1000;
    while (talk.size() < total) {
        const double f = pitch(random);
        const size_t n = std::min<size_t>(total - talk.size(), duration(random) * rate / 1000);
        for (size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double edge =
                std::min({1.0, t / kFade, (static_cast<double>(n) / rate - t) / kFade});
            double sample = 0;
            for (size_t h = 0; h < std::size(kHarmonics); ++h)
                sample += kHarmonics[h] * std::sin(2 * std::numbers::pi * f * (h + 1) * t);
            talk.push_back(
                static_cast<std::int16_t>(std::lround(32767 * kAmplitude * edge * sample)));
        }
    }
    return talk;
}

EchoMeasurement MeasureEcho(SipEngine& engine, SipEventLog& events, const PulseAudioServer& pulse,
                            const EchoCallPlan& plan) {
    const auto talking = plan.farEndAlone + plan.doubleTalk;
    const auto whole = talking + plan.nearEndAlone;
    std::vector<std::int16_t> talk = SpeechLikeTalk(talking, kRtpRate);
    talk.resize(At(whole + kSipWait));  // then silence, for longer than the call lasts
    RtpTonePeer farEnd(talk);
    Sipp line("answer", {"-key", "rtp_port", std::to_string(farEnd.port())});

    EchoMeasurement out;
    const int id = engine.sip_call("1001", "88880001", line.address());
    if (id < 0 || !events.Next(kSipAnswered)) {
        out.failure = "the call was not answered: " + events.Describe();
        return out;
    }
    out.connected = true;
    const double cpuBefore = CpuSeconds();
    if (AwaitReceived(farEnd, plan.farEndAlone)) {
        const TonePlayer voice(pulse, plan.microphoneSink,
                               NearEndVoice(plan.doubleTalk + plan.nearEndAlone + kSipWait));
        if (!AwaitReceived(farEnd, whole)) out.failure = "the far end stopped hearing the call";
    } else {
        out.failure = "the far end heard nothing";
    }
    out.cpuSeconds = CpuSeconds() - cpuBefore;
    engine.sip_terminate(id);
    events.Next(kSipCallEnded);

    const std::vector<std::int16_t> heard = farEnd.Received();
    out.talkDb = LevelDb(Slice(talk, 0, At(talking)));
    for (auto second = 0s; second < plan.farEndAlone; ++second)
        out.echoDb.push_back(LevelDb(Slice(heard, At(second), At(second + 1s))));
    out.voiceAlone = VoiceShare(Slice(heard, At(talking + kEchoSettle), At(whole)));
    const double overTalk =
        VoiceShare(Slice(heard, At(plan.farEndAlone + kVoiceSettle), At(talking)));
    out.doubleTalk = out.voiceAlone > 0 ? std::min(1.0, overTalk / out.voiceAlone) : 0;
    out.swingAlone = VoiceSwing(Slice(heard, At(talking + kEchoSettle), At(whole)));
    out.swingOverTalk = VoiceSwing(Slice(heard, At(plan.farEndAlone + kVoiceSettle), At(talking)));
    return out;
}

}  // namespace talvoro::test
