/*
 * Runs baresip as a child process set up from files written into its own temporary folder, and
 * watches its merged output for expected text. The constructor writes the config and accounts
 * files, then starts baresip through a shell. Expect appends what has arrived to log_ and moves
 * cursor_ past each match, so a later Expect only searches after the line that matched before.
 * Send types console commands on its standard input. The destructor ends the process, killing it
 * if it lingers.
 */
#include "support/baresip_peer.h"

#include <QDeadlineTimer>
#include <fstream>

namespace talvoro::test {

BaresipPeer::BaresipPeer(const QProcessEnvironment& sound, const BaresipOptions& options) {
    // Opus runs at 48000 Hz and PCMU (g711) at 8000 Hz; the same rate is written for both the
    // source and the player.
    const int rate = options.opus ? 48000 : 8000;
    std::ofstream(dir_.path() / "config") << "poll_method epoll\n"
                                             "sip_listen 0.0.0.0:0\n"
                                             "audio_player alsa,default\n"
                                             "audio_source alsa,default\n"
                                             "audio_alert alsa,null\n"
                                          << "ausrc_srate " << rate << "\nauplay_srate " << rate
                                          << "\n"
                                             "ausrc_channels 1\n"
                                             "auplay_channels 1\n"
                                             "opus_stereo no\n"
                                             "opus_sprop_stereo no\n"
                                             "module_path /usr/lib/baresip/modules\n"
                                          << "module " << (options.opus ? "opus.so" : "g711.so")
                                          << "\n"
                                             "module alsa.so\n"
                                             "module stun.so\n"
                                             "module account.so\n"
                                             "module menu.so\n"
                                             "module stdio.so\n";
    std::ofstream(dir_.path() / "accounts") << options.account << "\n";
    // stdbuf -oL makes baresip's standard output line-buffered, so each line reaches Expect as it
    // is written rather than when a buffer fills.
    QStringList command{"stdbuf", "-oL", "baresip", "-f",
                        QString::fromStdString(dir_.path().string())};
    if (!options.dial.empty()) command << "-e" << QString::fromStdString("/dial " + options.dial);
    if (!options.netns.empty())
        command =
            QStringList{"ip", "netns", "exec", QString::fromStdString(options.netns)} + command;
    process_.setProcessEnvironment(sound);
    // Standard error joins standard output, so Expect also finds text baresip writes there.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // No core file when it is ended with a signal.
    process_.start("sh", QStringList{"-c", "ulimit -c 0; exec \"$@\"", "sh"} + command);
    process_.waitForStarted();
}

BaresipPeer::~BaresipPeer() {
    process_.terminate();
    // If the process has not ended 5 s after SIGTERM it is killed, and the second wait collects
    // it.
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
}

std::optional<BaresipPeer::Clock::time_point> BaresipPeer::Expect(
    const std::string& text, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        const size_t found = log_.find(text, cursor_);
        if (found != std::string::npos) {
            const size_t end = log_.find('\n', found);
            // The cursor moves to the newline that ends the matched line, or to the end of the log
            // when that line is unfinished, so the same line cannot match again.
            cursor_ = end == std::string::npos ? log_.size() : end;
            return Clock::now();
        }
        // This check runs only after searching, so text that was already read is still found after
        // the process has exited.
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return std::nullopt;
        // Each wait lasts at most 50 ms, so the deadline is checked often; a 20-s timeout allows
        // about 400 rounds.
        process_.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 50)));
        log_ += process_.readAll().toStdString();
    }
}

void BaresipPeer::Send(const std::string& command) {
    process_.write(QByteArray::fromStdString(command + "\n"));
    process_.waitForBytesWritten(1000);
}

}  // namespace talvoro::test
