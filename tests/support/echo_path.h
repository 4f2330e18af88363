#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/pulse_audio.h"
#include "support/sip_support.h"

// A laptop on its own speakers, on a private sound server: what the output plays comes back
// into the microphone, late and quieter. A far end talks through a call and keeps what it
// hears back: its own voice as echo, and the user's voice.
//
//   PulseAudioServer pulse({"speaker", "mic_feed"});
//   pulse.SetDefaultSink("speaker");
//   pulse.SetDefaultSource("mic_feed.monitor");
//   EchoPath room(pulse, "speaker", "mic_feed", 100ms, 10);
//   EchoMeasurement echo = MeasureEcho(engine, events, pulse, {});
namespace talvoro::test {

// A loopback from `speaker`'s monitor into the sink `microphone`, delay late and lossDb
// quieter; taken away at destruction.
class EchoPath {
  public:
    EchoPath(const PulseAudioServer& server, const std::string& speaker,
             const std::string& microphone, std::chrono::milliseconds delay, double lossDb);
    ~EchoPath();
    EchoPath(const EchoPath&) = delete;
    EchoPath& operator=(const EchoPath&) = delete;

    // Empty when the path is in place; else why not.
    const std::string& error() const { return error_; }

  private:
    const PulseAudioServer& server_;
    std::string module_;
    std::string error_;
};

// Speech-like talk at rate: voiced sounds of 100 to 300 ms, each at a pitch of its own
// between 150 and 400 Hz with its second and third harmonic, so nothing above 1200 Hz.
std::vector<std::int16_t> SpeechLikeTalk(std::chrono::milliseconds length, int rate);

// The user's voice: a tone well above anything the far end says.
inline constexpr double kNearEndTone = 2000;

struct EchoCallPlan {
    std::chrono::seconds farEndAlone{12};  // the far end talks, the user is silent
    std::chrono::seconds doubleTalk{3};    // both talk
    std::chrono::seconds nearEndAlone{3};  // the user talks alone
    std::string microphoneSink = "mic_feed";
};

struct EchoMeasurement {
    bool connected = false;
    // How loud the far end talks, in dBFS.
    double talkDb = 0;
    // What comes back to the far end in each second of its talking alone, in dBFS.
    std::vector<double> echoDb;
    // The share of 20-ms blocks that carry the user's voice at no less than half the level
    // it was spoken at, when the user talks alone (its pauses leave about a fifth without).
    double voiceAlone = 0;
    // The share of those the voice keeps while the far end talks too (double talk): 1 when
    // the far end's talk takes nothing away.
    double doubleTalk = 0;
    // How much the voice's level changes between neighbouring 20-ms blocks that carry it (the
    // median, as a share): alone, and while the far end talks.
    double swingAlone = 0;
    double swingOverTalk = 0;
    // The processor time of this process while the call ran, in seconds.
    double cpuSeconds = 0;
    std::string failure;
};

// Places a call to a sipp line whose far end talks; starts the user's voice into
// the microphone sink after the far end has talked alone, and measures what the far end
// hears.
EchoMeasurement MeasureEcho(SipEngine& engine, SipEventLog& events, const PulseAudioServer& pulse,
                            const EchoCallPlan& plan);

}  // namespace talvoro::test
