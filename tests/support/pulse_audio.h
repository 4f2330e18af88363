#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// Sound measured, not assumed: a private PulseAudio server whose outputs are null sinks,
// recordings of what reaches a sink, tones played into one, and a tone detector.
//
//   PulseAudioServer pulse({"other", "speaker", "mic_feed"});
//   if (!pulse.Running()) GTEST_SKIP() << pulse.error();
//   pulse.SetDefaultSink("speaker");
//   pulse.SetDefaultSource("mic_feed.monitor");
//   pulse.UseInThisProcess();                 // before the engine starts
//   TonePlayer microphone(pulse, "mic_feed", 1000);
//   SinkRecording heard(pulse, "speaker");   // one per sink for the whole test
//   ...
//   const size_t mark = heard.Position();
//   Listen(3s);
//   ToneMeasurement tone = MeasureTone(heard.Since(mark), 1000);
namespace talvoro::test {

// The rate of every recording and tone here: mono, 16-bit.
inline constexpr int kSoundRate = 16000;

// A PulseAudio daemon of its own (own runtime folder and home, no autospawn, no sound
// card), with one null sink per name, in that order; stopped at destruction.
class PulseAudioServer {
  public:
    explicit PulseAudioServer(const std::vector<std::string>& sinks);
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // False when the daemon could not start; error() says why (the reason to skip).
    bool Running() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // This process's environment with the variables that lead a client to this server.
    QProcessEnvironment Environment() const;
    // Points this process's sound clients (PulseAudio, ALSA's pulse device) at the server,
    // for the rest of the process: call it before anything in the process opens a sound
    // device, since ALSA reads its configuration (and whether a server runs) only once.
    void UseInThisProcess() const;

    // One more null sink, with sound server properties beside its description
    // ("device.form_factor=headset").
    bool AddSink(const std::string& sink, const std::string& properties) const;
    bool SetDefaultSink(const std::string& sink) const;
    bool SetDefaultSource(const std::string& source) const;
    // Runs pactl with the arguments; its output, or nothing with ok false.
    std::string Pactl(const QStringList& arguments, bool* ok = nullptr) const;

  private:
    TempDir dir_;
    QProcess daemon_;
    std::string error_;
};

// Records a sink's monitor from construction until Stop; keep one per sink for a whole test
// and take each measurement as a stretch of it (Position, then Since). A monitor that has
// just connected hears a new sound up to two seconds late, however short its latency, as
// long as its sink still plays out what it rendered ahead; so construction returns only
// once a short probe tone played after the recording started has been heard and has ended,
// and the recording starts after it. Sound played from then on is heard at once.
class SinkRecording {
  public:
    SinkRecording(const PulseAudioServer& server, const std::string& sink);
    ~SinkRecording();
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    // False when the recording did not start or never heard its probe (the test fails then).
    bool Settled() const { return settled_; }
    // The samples recorded so far; a mark for Since.
    size_t Position() const;
    // What was recorded from position until now (kSoundRate, mono).
    std::vector<std::int16_t> Since(size_t position) const;
    // Ends the recording; all its samples (kSoundRate, mono).
    std::vector<std::int16_t> Stop();

  private:
    bool Settle(const PulseAudioServer& server, const std::string& sink);

    TempDir file_;
    QProcess recorder_;
    size_t start_ = 0;  // the first sample after the probe, in bytes
    bool settled_ = false;
};

// Plays a sine tone, or any sound (kSoundRate, mono), into a sink to its end or until
// destroyed.
class TonePlayer {
  public:
    TonePlayer(const PulseAudioServer& server, const std::string& sink, double frequency,
               std::chrono::seconds length = std::chrono::seconds(120));
    TonePlayer(const PulseAudioServer& server, const std::string& sink,
               const std::vector<std::int16_t>& sound);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

  private:
    TempDir file_;
    QProcess player_;
};

// Runs the event loop for length, while sound plays and is recorded.
void Listen(std::chrono::milliseconds length);

// Runs the event loop until the recording's newest 200 ms carry the tone (true) or the
// timeout passes (false): for a sound that starts when something else is noticed.
bool WaitForTone(const SinkRecording& recording, double frequency,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The same until the newest 200 ms no longer carry it: for a sound that stops.
bool WaitForToneGone(const SinkRecording& recording, double frequency,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A sine tone at rate, amplitude a share of full scale.
std::vector<std::int16_t> MakeTone(double frequency, std::chrono::milliseconds length,
                                   int rate = kSoundRate, double amplitude = 0.5);

struct ToneMeasurement {
    // Share of 20-ms frames in which the tone stands out: most of the frame's energy at the
    // frequency and the frame not silent. A 20-ms frame cannot tell tones 50 Hz apart.
    double coverage = 0;
    // Share of frames in which it stands out at its own pitch: those of them whose zero
    // crossings put it within 2 % of the frequency. Tells a tone from a near neighbour.
    double coverageAtFrequency = 0;
    // Energy at the frequency against everything else in those frames (in the cleaner half of
    // each), in dB: the median over the frames, so that a few glitches of a loaded machine do
    // not decide it.
    double signalToNoiseDb = 0;
    // The tone's frequency as its zero crossings give it, in Hz: the median over those
    // frames; 0 without any.
    double frequency = 0;
    // Loudness of those frames: the median of their RMS, as a share of full scale.
    double level = 0;
};

ToneMeasurement MeasureTone(const std::vector<std::int16_t>& samples, double frequency,
                            int rate = kSoundRate);

// The test every call's audio must pass: the tone at its frequency (within 2 %), in at least
// 90 % of the samples, at least 20 dB above everything else. Samples should span the call's
// connected time.
::testing::AssertionResult HearsTone(const std::vector<std::int16_t>& samples, double frequency,
                                     int rate = kSoundRate);

// Share of 100-ms blocks in which the tone is heard: at least half of the block's 20-ms
// frames carry it. A frame lost now and then leaves its block heard; a gap of 80 ms does not.
double ToneBlockShare(const std::vector<std::int16_t>& samples, double frequency,
                      int rate = kSoundRate);

// The first sample, from start on, of the first 20-ms frame that carries the tone; nothing
// when none does.
std::optional<size_t> FirstToneSample(const std::vector<std::int16_t>& samples, double frequency,
                                      size_t start, int rate = kSoundRate);

}  // namespace talvoro::test
