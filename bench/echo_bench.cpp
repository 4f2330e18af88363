// How much of the far end's voice comes back to it from a laptop on its own speakers, with
// the client's echo canceller and without it, on a private sound server: the speaker's
// sound reaches the microphone DELAY ms late and LOSS dB quieter. The far end talks alone
// for 12 s (speech-like tones of changing pitch), then over the user's voice for 3 s, then
// the user talks alone for 3 s; a second call has the user talk over the far end from its
// fifth second. Per canceller, the medians over the rounds of:
//   echo at 2 s / 10 s   what the far end hears of itself in its third and eleventh second
//   ERLE                 how much less of it than without a canceller (dB)
//   double talk          the share of the user's voice kept while the far end talks, from
//                        the 13th second and from the 5th
//   swing                how much the voice's level changes from one 20-ms block to the next
//                        while the far end talks (the median change, %)
//   CPU                  the processor time of the client's process per second of call
// The canceller is off behind a headset, so "none" is the same call on an output the sound
// server calls a headset. On speakers the client's own canceller runs, or the media library's
// filter that TALVORO_ECHO_CANCELLER names (MSSpeexEC, its speex canceller).
//   echo_bench [ROUNDS [DELAY [LOSS]]]   (default 3 rounds, 100 ms, 10 dB)
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "support/echo_path.h"
#include "telephony/sip_engine.h"

namespace {

using namespace std::chrono_literals;
using talvoro::test::EchoMeasurement;

struct Canceller {
    std::string name;
    const char* output;  // the default output, and so the canceller the engine chooses
};

std::string SpeakerCanceller() {
    const char* chosen = std::getenv("TALVORO_ECHO_CANCELLER");
    return chosen && *chosen ? chosen : "TalvoroEchoCanceller";
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> echoAt2, echoAt10, doubleTalk, doubleTalkEarly, swing, voiceAlone,
        cpuPerSecond;
};

}  // namespace

int main(int argc, char** argv) {
    const auto numbers = PositiveArguments(
        argc, argv, 3, "usage: echo_bench [ROUNDS [DELAY [LOSS]]]   (default 3, 100 ms, 10 dB)");
    const int rounds = numbers.size() > 0 ? numbers[0] : 3;
    const auto delay = std::chrono::milliseconds(numbers.size() > 1 ? numbers[1] : 100);
    const double loss = numbers.size() > 2 ? numbers[2] : 10;
    QCoreApplication app(argc, argv);
    talvoro::test::PulseAudioServer pulse({"speaker", "mic_feed"});
    if (!pulse.Running() || !pulse.AddSink("headset", "device.form_factor=headset")) {
        std::fprintf(stderr, "echo_bench: no sound server: %s\n", pulse.error().c_str());
        return 1;
    }
    pulse.UseInThisProcess();
    pulse.SetDefaultSource("mic_feed.monitor");
    talvoro::SipEngine engine;
    talvoro::test::SipEventLog events(engine);
    if (!engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) {
        std::fprintf(stderr, "echo_bench: %s\n", engine.LoadError().c_str());
        return 1;
    }
    engine.sip_init("bench", 0, 11);
    const Canceller cancellers[] = {{SpeakerCanceller(), "speaker"}, {"none", "headset"}};

    const talvoro::test::EchoCallPlan plan;
    talvoro::test::EchoCallPlan early;
    early.farEndAlone = 4s;
    const double callSeconds = (plan.farEndAlone + plan.doubleTalk + plan.nearEndAlone).count();
    std::vector<Figures> figures(std::size(cancellers));
    double talkDb = 0;
    for (int round = 0; round < rounds; ++round) {
        for (size_t c = 0; c < std::size(cancellers); ++c) {
            pulse.SetDefaultSink(cancellers[c].output);
            const talvoro::test::EchoPath room(pulse, cancellers[c].output, "mic_feed", delay,
                                               loss);
            const EchoMeasurement echo = talvoro::test::MeasureEcho(engine, events, pulse, plan);
            const EchoMeasurement talkedEarly =
                talvoro::test::MeasureEcho(engine, events, pulse, early);
            if (!room.error().empty() || !echo.failure.empty() || !talkedEarly.failure.empty()) {
                std::fprintf(stderr, "echo_bench: %s%s%s\n", room.error().c_str(),
                             echo.failure.c_str(), talkedEarly.failure.c_str());
                return 1;
            }
            talkDb = echo.talkDb;
            figures[c].echoAt2.push_back(echo.echoDb.at(2));
            figures[c].echoAt10.push_back(echo.echoDb.at(10));
            figures[c].doubleTalk.push_back(echo.doubleTalk);
            figures[c].doubleTalkEarly.push_back(talkedEarly.doubleTalk);
            figures[c].swing.push_back(std::max(echo.swingOverTalk, talkedEarly.swingOverTalk));
            figures[c].voiceAlone.push_back(echo.voiceAlone);
            figures[c].cpuPerSecond.push_back(echo.cpuSeconds / callSeconds);
        }
    }

    const Figures& none = figures.back();
    std::printf("echo path %lld ms, %.0f dB; far end at %.1f dBFS; medians of %d\n",
                static_cast<long long>(delay.count()), loss, talkDb, rounds);
    std::printf("%-20s %9s %9s %8s %9s %11s %11s %6s %11s %8s\n", "canceller", "echo 2 s",
                "echo 10 s", "ERLE 2 s", "ERLE 10 s", "double talk", "(from 5 s)", "swing",
                "voice alone", "CPU ms/s");
    for (size_t c = 0; c < std::size(cancellers); ++c) {
        const Figures& f = figures[c];
        std::printf("%-20s %9.1f %9.1f %8.1f %9.1f %10.0f%% %10.0f%% %5.1f%% %10.0f%% %8.1f\n",
                    cancellers[c].name.c_str(), Median(f.echoAt2), Median(f.echoAt10),
                    Median(none.echoAt2) - Median(f.echoAt2),
                    Median(none.echoAt10) - Median(f.echoAt10), 100 * Median(f.doubleTalk),
                    100 * Median(f.doubleTalkEarly), 100 * Median(f.swing),
                    100 * Median(f.voiceAlone), 1000 * Median(f.cpuPerSecond));
    }
    return 0;
}
