#include "support/pulse_audio.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>

namespace talvoro::test {
namespace {

constexpr std::chrono::seconds kStartTimeout(10);
constexpr int kFramesPerSecond = 50;  // 20-ms analysis frames
// A frame counts as carrying the tone when at least this share of its energy is the tone's
// and it is louder than about -50 dBFS.
constexpr double kToneShare = 0.5;
constexpr double kSilentRms = 100;
// What a call's audio must reach.
constexpr double kFrequencyTolerance = 0.02;
constexpr double kLeastCoverage = 0.9;
constexpr double kLeastSignalToNoiseDb = 20;
// Frequencies tried on each side of the expected one, across the tolerance.
constexpr int kToleranceSteps = 4;
// The probe that tells a new recording has settled: above what a call's audio carries and
// away from every tone the tests play, so it is told apart even over a call's sound.
constexpr double kProbeFrequency = 3700;
constexpr std::chrono::milliseconds kProbeLength(200);
constexpr double kProbeHeardAmplitude = 0.1;
constexpr std::chrono::seconds kSettleTimeout(30);
// The stream property that names the sink a recording is of.
const std::string kRecordedSink = "talvoro.recorded_sink";
// How far ahead of a new monitor recording a null sink may have rendered.
constexpr std::chrono::milliseconds kRenderedAhead(3000);

// The frequency of a tone from the rising zero crossings of one frame, placed between
// samples by linear interpolation; 0 with fewer than two crossings.
double CrossingFrequency(const std::int16_t* samples, size_t length, int rate) {
    double first = -1;
    double last = -1;
    int cycles = -1;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (samples[i] >= 0 || samples[i + 1] < 0) continue;
        const double at = i + static_cast<double>(-samples[i]) / (samples[i + 1] - samples[i]);
        if (first < 0) first = at;
        last = at;
        ++cycles;
    }
    return cycles > 0 && last > first ? cycles * rate / (last - first) : 0;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

QString Path(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QStringList StreamFormat() {
    return {"--format=s16le", QString("--rate=%1").arg(kSoundRate), "--channels=1", "--raw"};
}

// The energy of a windowed frame at one frequency (Goertzel).
double EnergyAt(const std::vector<double>& frame, double frequency, int rate) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0;
    double s2 = 0;
    for (const double x : frame) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The amplitude of a sine at frequency in the samples, as a share of full scale.
double ToneAmplitude(const std::int16_t* samples, size_t length, double frequency) {
    const std::vector<double> frame(samples, samples + length);
    return 2 * std::sqrt(EnergyAt(frame, frequency, kSoundRate)) / length / 32768;
}

void StopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
}

}  // namespace

PulseAudioServer::PulseAudioServer(const std::vector<std::string>& sinks) {
    const auto home = dir_.path() / "home";
    const auto runtime = dir_.path() / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    std::string script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                         (dir_.path() / "native").string() + "\n";
    for (const auto& sink : sinks)
        script += "load-module module-null-sink sink_name=" + sink +
                  " sink_properties=device.description=" + sink + "\n";
    WriteFileBytes(dir_.path() / "server.pa", script);
    WriteFileBytes(dir_.path() / "client.conf",
                   "autospawn = no\ncookie-file = " + (dir_.path() / "cookie").string() + "\n");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", Path(home));
    environment.insert("XDG_RUNTIME_DIR", Path(runtime));
    environment.insert("XDG_CONFIG_HOME", Path(home / ".config"));
    environment.remove("PULSE_SERVER");
    daemon_.setProcessEnvironment(environment);
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    daemon_.setStandardOutputFile(Path(dir_.path() / "server.log"));
    daemon_.start("pulseaudio", {"-n", "-F", Path(dir_.path() / "server.pa"), "--daemonize=no",
                                 "--exit-idle-time=-1", "--use-pid-file=no", "--system=no",
                                 "--log-target=stderr"});
    if (!daemon_.waitForStarted()) {
        error_ = "pulseaudio cannot be started: " + daemon_.errorString().toStdString();
        return;
    }
    const QDeadlineTimer deadline(kStartTimeout);
    bool ok = false;
    while (!deadline.hasExpired() && daemon_.state() == QProcess::Running) {
        Pactl({"info"}, &ok);
        if (ok) return;
        QThread::msleep(50);
    }
    error_ = "pulseaudio did not answer: " + ReadFileBytes(dir_.path() / "server.log");
    StopProcess(daemon_);
}

PulseAudioServer::~PulseAudioServer() {
    StopProcess(daemon_);
}

QProcessEnvironment PulseAudioServer::Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", "unix:" + Path(dir_.path() / "native"));
    environment.insert("PULSE_CLIENTCONFIG", Path(dir_.path() / "client.conf"));
    return environment;
}

void PulseAudioServer::UseInThisProcess() const {
    const QProcessEnvironment environment = Environment();
    for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"})
        setenv(name, environment.value(name).toLocal8Bit().constData(), 1);
}

std::string PulseAudioServer::Pactl(const QStringList& arguments, bool* ok) const {
    QProcess pactl;
    pactl.setProcessEnvironment(Environment());
    pactl.start("pactl", arguments);
    const bool done = pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
                      pactl.exitCode() == 0;
    if (ok) *ok = done;
    return done ? pactl.readAllStandardOutput().toStdString() : std::string();
}

bool PulseAudioServer::AddSink(const std::string& sink, const std::string& properties) const {
    bool ok = false;
    Pactl({"load-module", "module-null-sink", QString::fromStdString("sink_name=" + sink),
           QString::fromStdString("sink_properties=\"device.description=" + sink + " " +
                                  properties + "\"")},
          &ok);
    return ok;
}

bool PulseAudioServer::SetDefaultSink(const std::string& sink) const {
    bool ok = false;
    Pactl({"set-default-sink", QString::fromStdString(sink)}, &ok);
    return ok;
}

// The server moves the record streams of the old default source to the new one, recordings
// of a sink's monitor among them: each is moved back to the monitor it records.
bool PulseAudioServer::SetDefaultSource(const std::string& source) const {
    bool ok = false;
    Pactl({"set-default-source", QString::fromStdString(source)}, &ok);
    if (!ok) return false;
    std::istringstream outputs(Pactl({"list", "source-outputs"}));
    std::string index;
    for (std::string line; std::getline(outputs, line);) {
        if (line.rfind("Source Output #", 0) == 0) index = line.substr(15);
        const auto at = line.find(kRecordedSink + " = \"");
        if (at == std::string::npos) continue;
        const std::string sink = line.substr(at + kRecordedSink.size() + 4);
        Pactl({"move-source-output", QString::fromStdString(index),
               QString::fromStdString(sink.substr(0, sink.find('"')) + ".monitor")},
              &ok);
        if (!ok) return false;
    }
    return true;
}

SinkRecording::SinkRecording(const PulseAudioServer& server, const std::string& sink) {
    recorder_.setProcessEnvironment(server.Environment());
    recorder_.setStandardOutputFile(Path(file_.path() / "recording.raw"));
    recorder_.start(
        "parec",
        QStringList{"--device=" + QString::fromStdString(sink) + ".monitor", "--latency-msec=20",
                    QString::fromStdString("--property=" + kRecordedSink + "=" + sink)} +
            StreamFormat());
    settled_ = recorder_.waitForStarted() && Settle(server, sink);
    if (!settled_)
        ADD_FAILURE() << "the recording of " << sink << " did not hear its probe tone within "
                      << kSettleTimeout.count() << " s";
}

// Plays the probe into the sink and follows the recording until the probe has come and gone.
// A probe that a busy server dropped (pacat could not connect, or its sound never came
// through) is played again once any sound rendered ahead of it must have been heard.
bool SinkRecording::Settle(const PulseAudioServer& server, const std::string& sink) {
    const std::vector<std::int16_t> probe = MakeTone(kProbeFrequency, kProbeLength);
    WriteFileBytes(file_.path() / "probe.raw",
                   std::string(reinterpret_cast<const char*>(probe.data()), probe.size() * 2));
    QProcess player;
    player.setProcessEnvironment(server.Environment());
    player.setStandardInputFile(Path(file_.path() / "probe.raw"));
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList playerArguments =
        QStringList{"--playback", "--device=" + QString::fromStdString(sink)} + StreamFormat();
    const size_t frame = kSoundRate / kFramesPerSecond;
    size_t checked = 0;
    bool heard = false;
    const QDeadlineTimer deadline(kSettleTimeout);
    QDeadlineTimer replay(0);
    while (!deadline.hasExpired()) {
        if (!heard && player.state() == QProcess::NotRunning && replay.hasExpired()) {
            player.start("pacat", playerArguments);
            if (!player.waitForStarted()) return false;
            replay.setRemainingTime(kRenderedAhead);
        }
        // pacat ends once the server has played all of the probe.
        const bool played = player.state() == QProcess::NotRunning || player.waitForFinished(10);
        const std::vector<std::int16_t> samples = Since(0);
        for (; checked + frame <= samples.size(); checked += frame) {
            if (ToneAmplitude(&samples[checked], frame, kProbeFrequency) >= kProbeHeardAmplitude) {
                heard = true;
            } else if (heard && played) {
                start_ = (checked + frame) * 2;
                return true;
            }
        }
    }
    return false;
}

SinkRecording::~SinkRecording() {
    StopProcess(recorder_);
}

size_t SinkRecording::Position() const {
    const qint64 bytes = QFile(Path(file_.path() / "recording.raw")).size();
    return bytes > static_cast<qint64>(start_) ? (bytes - start_) / 2 : 0;
}

std::vector<std::int16_t> SinkRecording::Since(size_t position) const {
    std::string bytes = ReadFileBytes(file_.path() / "recording.raw");
    const size_t from = start_ + position * 2;
    bytes.erase(0, std::min(from, bytes.size()));
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<std::int16_t> SinkRecording::Stop() {
    StopProcess(recorder_);
    return Since(0);
}

TonePlayer::TonePlayer(const PulseAudioServer& server, const std::string& sink, double frequency,
                       std::chrono::seconds length)
    : TonePlayer(server, sink, MakeTone(frequency, length)) {}

TonePlayer::TonePlayer(const PulseAudioServer& server, const std::string& sink,
                       const std::vector<std::int16_t>& tone) {
    WriteFileBytes(file_.path() / "tone.raw",
                   std::string(reinterpret_cast<const char*>(tone.data()), tone.size() * 2));
    player_.setProcessEnvironment(server.Environment());
    player_.setStandardInputFile(Path(file_.path() / "tone.raw"));
    player_.start("pacat", QStringList{"--playback", "--device=" + QString::fromStdString(sink)} +
                               StreamFormat());
    player_.waitForStarted();
}

TonePlayer::~TonePlayer() {
    StopProcess(player_);
}

void Listen(std::chrono::milliseconds length) {
    const QDeadlineTimer deadline(length);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

namespace {

// Runs the event loop until whether the recording's newest 200 ms carry the tone is heard.
bool WaitForToneHeard(const SinkRecording& recording, double frequency, bool heard,
                      std::chrono::milliseconds timeout) {
    constexpr size_t kNewest = kSoundRate / 5;
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        const size_t now = recording.Position();
        if (now >= kNewest &&
            (MeasureTone(recording.Since(now - kNewest), frequency).coverage >= 0.5) == heard)
            return true;
        Listen(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

bool WaitForTone(const SinkRecording& recording, double frequency,
                 std::chrono::milliseconds timeout) {
    return WaitForToneHeard(recording, frequency, true, timeout);
}

bool WaitForToneGone(const SinkRecording& recording, double frequency,
                     std::chrono::milliseconds timeout) {
    return WaitForToneHeard(recording, frequency, false, timeout);
}

std::vector<std::int16_t> MakeTone(double frequency, std::chrono::milliseconds length, int rate,
                                   double amplitude) {
    std::vector<std::int16_t> samples(static_cast<size_t>(rate * length.count() / 1000));
    const double step = 2 * std::numbers::pi * frequency / rate;
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(32767 * amplitude * std::sin(step * i)));
    return samples;
}

namespace {

// A stretch of samples Hann-windowed: its windowed energy, and the part of it at the
// frequency (Goertzel), scaled so that a pure tone's equals the whole. The part is taken at the
// strongest of a few frequencies within the tolerance, so a tone slightly off (a sound card's
// clock) keeps its energy and the frequency check alone judges the offset.
class WindowedTone {
  public:
    explicit WindowedTone(size_t length) : window_(length), frame_(length) {
        double sum = 0;
        double squares = 0;
        for (size_t i = 0; i < length; ++i) {
            window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (length - 1));
            sum += window_[i];
            squares += window_[i] * window_[i];
        }
        scale_ = 2 * squares / (sum * sum);
    }

    struct Energies {
        double whole = 0;
        double tone = 0;
        double SignalToNoiseDb() const {
            return 10 * std::log10(tone / std::max(whole - tone, 1e-9 * tone));
        }
    };

    Energies At(const std::int16_t* samples, double frequency, int rate) {
        Energies out;
        for (size_t i = 0; i < frame_.size(); ++i) {
            frame_[i] = samples[i] * window_[i];
            out.whole += frame_[i] * frame_[i];
        }
        double power = 0;
        for (int step = -kToleranceSteps; step <= kToleranceSteps; ++step)
            power = std::max(
                power,
                EnergyAt(frame_, frequency * (1 + kFrequencyTolerance * step / kToleranceSteps),
                         rate));
        out.tone = std::min(out.whole, power * scale_);
        return out;
    }

  private:
    std::vector<double> window_;
    std::vector<double> frame_;
    double scale_ = 0;
};

double RootMeanSquare(const std::int16_t* samples, size_t length) {
    double sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / length);
}

}  // namespace

// A frame's signal-to-noise is that of its cleaner half: the playback drops a single sample
// now and then to drain a backlog (every 20-40 ms for seconds after a stall of a loaded
// machine), which a voice does not betray but which puts a pure tone's phase out of step; a
// noise or distortion that lasts spoils both halves alike.
ToneMeasurement MeasureTone(const std::vector<std::int16_t>& samples, double frequency, int rate) {
    const size_t frameLength = static_cast<size_t>(rate / kFramesPerSecond);
    const size_t halfLength = frameLength / 2;
    WindowedTone frameTone(frameLength);
    WindowedTone halfTone(halfLength);

    size_t frames = 0;
    std::vector<double> toneFrameSnr;
    std::vector<double> toneFrameFrequency;
    std::vector<double> toneFrameRms;
    for (size_t start = 0; start + frameLength <= samples.size(); start += frameLength) {
        ++frames;
        const std::int16_t* frame = &samples[start];
        const WindowedTone::Energies whole = frameTone.At(frame, frequency, rate);
        const double rms = RootMeanSquare(frame, frameLength);
        if (rms < kSilentRms || whole.tone < kToneShare * whole.whole) continue;
        toneFrameRms.push_back(rms / 32768);
        toneFrameSnr.push_back(
            std::max(halfTone.At(frame, frequency, rate).SignalToNoiseDb(),
                     halfTone.At(frame + halfLength, frequency, rate).SignalToNoiseDb()));
        toneFrameFrequency.push_back(CrossingFrequency(frame, frameLength, rate));
    }
    ToneMeasurement out;
    if (toneFrameSnr.empty()) return out;
    out.coverage = static_cast<double>(toneFrameSnr.size()) / frames;
    out.coverageAtFrequency =
        static_cast<double>(std::count_if(
            toneFrameFrequency.begin(), toneFrameFrequency.end(),
            [&](double f) { return std::abs(f - frequency) <= kFrequencyTolerance * frequency; })) /
        frames;
    out.signalToNoiseDb = Median(std::move(toneFrameSnr));
    out.frequency = Median(std::move(toneFrameFrequency));
    out.level = Median(std::move(toneFrameRms));
    return out;
}

namespace {

double ShareOfFrames(const std::vector<std::int16_t>& samples, size_t start, size_t length,
                     double frequency, int rate) {
    const std::vector<std::int16_t> part(samples.begin() + start, samples.begin() + start + length);
    return MeasureTone(part, frequency, rate).coverage;
}

}  // namespace

double ToneBlockShare(const std::vector<std::int16_t>& samples, double frequency, int rate) {
    const size_t block = static_cast<size_t>(rate / 10);
    size_t blocks = 0;
    size_t heard = 0;
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        ++blocks;
        if (ShareOfFrames(samples, start, block, frequency, rate) >= 0.5) ++heard;
    }
    return blocks ? static_cast<double>(heard) / blocks : 0;
}

std::optional<size_t> FirstToneSample(const std::vector<std::int16_t>& samples, double frequency,
                                      size_t start, int rate) {
    const size_t frame = static_cast<size_t>(rate / kFramesPerSecond);
    for (; start + frame <= samples.size(); start += frame)
        if (ShareOfFrames(samples, start, frame, frequency, rate) > 0) return start;
    return std::nullopt;
}

::testing::AssertionResult HearsTone(const std::vector<std::int16_t>& samples, double frequency,
                                     int rate) {
    const ToneMeasurement tone = MeasureTone(samples, frequency, rate);
    const bool heard = std::abs(tone.frequency - frequency) <= kFrequencyTolerance * frequency &&
                       tone.coverage >= kLeastCoverage &&
                       tone.signalToNoiseDb >= kLeastSignalToNoiseDb;
    auto result = heard ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
    return result << "tone of " << frequency << " Hz measured at " << tone.frequency << " Hz in "
                  << tone.coverage * 100 << " % of " << samples.size() * 1000 / rate << " ms, "
                  << tone.signalToNoiseDb << " dB above the rest";
}

}  // namespace talvoro::test
