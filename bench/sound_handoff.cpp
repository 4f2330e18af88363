/*
 * Notes, for the benchmark, when loud audio starts being handed to the sound system and when
 * datagrams reach the process's sockets. It does this by defining pa_stream_write, snd_pcm_writei
 * and recvfrom itself, forwarding each to the next definition found through dlsym and then
 * recording what passed. All records go into one mutex-guarded Seen instance. SoundStartAfter
 * waits on its condition variable for a sound start, while ArrivalAfter only scans arrivals
 * already recorded.
 */
#include "sound_handoff.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

using handoff::Clock;

namespace {

using namespace std::chrono_literals;

constexpr int kLoud = 1000;  // about -30 dBFS, as the monitor recording counts it
// A loud sample after this long without one starts a new sound.
constexpr auto kQuietSpell = 100ms;
// Only this many leading bytes of a datagram are kept, so a start longer than 16 characters can
// never match in ArrivalAfter.
constexpr size_t kMessageStart = 16;

// soundStarts and arrivals only grow, in the order they were noted; lastLoud moves with every loud
// write.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> soundStarts;
    Clock::time_point lastLoud{};
    std::vector<std::pair<std::string, Clock::time_point>> arrivals;
};

// A function-local static is built on first use, even when an interposed call comes before main.
Seen& seen() {
    static Seen instance;
    return instance;
}

// Reads the buffer as 16-bit samples; an odd last byte is ignored.
bool Loud(const void* data, size_t bytes) {
    const auto* samples = static_cast<const std::int16_t*>(data);
    return std::any_of(samples, samples + bytes / 2,
                       [](std::int16_t s) { return std::abs(s) > kLoud; });
}

void NoteHandedOver(const void* data, size_t bytes) {
    if (!data || !Loud(data, bytes)) return;
    const auto now = Clock::now();
    Seen& s = seen();
    std::lock_guard lock(s.mutex);
    // Loud writes at 0, 50, 140 and 300 ms give starts at 0 and 300: at 140 the gap from lastLoud
    // (50) is only 90 ms.
    if (s.soundStarts.empty() || now - s.lastLoud > kQuietSpell) {
        s.soundStarts.push_back(now);
        s.changed.notify_all();
    }
    s.lastLoud = now;
}

// The kernel's receive time of the last datagram read from `fd`, on the steady clock. The
// first query turns stamping on for the socket, so it answers only from the next datagram on.
std::optional<Clock::time_point> ReceiveStamp(int fd) {
    timeval stamp{};
    if (ioctl(fd, SIOCGSTAMP, &stamp) != 0) return std::nullopt;
    timeval wall{};
    gettimeofday(&wall, nullptr);
    // The stamp's age on the wall clock is subtracted from the steady clock's now; a negative
    // microsecond difference is absorbed by the sum.
    const auto age = std::chrono::seconds(wall.tv_sec - stamp.tv_sec) +
                     std::chrono::microseconds(wall.tv_usec - stamp.tv_usec);
    return Clock::now() - age;
}

void NoteReceived(int fd, const void* data, ssize_t bytes, int flags) {
    // Failed reads and peeks are skipped, so a datagram peeked and then read is noted once.
    if (bytes <= 0 || (flags & MSG_PEEK)) return;
    const auto at = ReceiveStamp(fd);
    if (!at) return;
    Seen& s = seen();
    std::lock_guard lock(s.mutex);
    s.arrivals.emplace_back(std::string(static_cast<const char*>(data),
                                        std::min(static_cast<size_t>(bytes), kMessageStart)),
                            *at);
}

template <class Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The engine's libraries call these by name; the definitions in the executable come first.
extern "C" {

struct pa_stream;

int pa_stream_write(pa_stream* stream, const void* data, size_t bytes, void (*freeData)(void*),
                    int64_t offset, int seek) {
    using Fn = int (*)(pa_stream*, const void*, size_t, void (*)(void*), int64_t, int);
    // Looked up once, on the first call, through a thread-safe static.
    static const Fn real = Real<Fn>("pa_stream_write");
    const int result = real(stream, data, bytes, freeData, offset, seek);
    if (result == 0) NoteHandedOver(data, bytes);
    return result;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* data, snd_pcm_uframes_t frames) {
    using Fn = snd_pcm_sframes_t (*)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
    static const Fn real = Real<Fn>("snd_pcm_writei");
    const snd_pcm_sframes_t written = real(pcm, data, frames);
    // The engine plays 16-bit samples; bytes per frame follow from the stream's channels.
    if (written > 0)
        NoteHandedOver(data, static_cast<size_t>(snd_pcm_frames_to_bytes(pcm, written)));
    return written;
}

ssize_t recvfrom(int fd, void* buffer, size_t length, int flags, sockaddr* from,
                 socklen_t* fromLength) {
    using Fn = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);
    static const Fn real = Real<Fn>("recvfrom");
    const ssize_t bytes = real(fd, buffer, length, flags, from, fromLength);
    // Every recvfrom in the process is noted, whatever the socket; callers pick SIP messages by
    // their start.
    NoteReceived(fd, buffer, bytes, flags);
    return bytes;
}

}  // extern "C"

namespace handoff {

std::optional<Clock::time_point> SoundStartAfter(Clock::time_point after,
                                                 std::chrono::milliseconds wait) {
    Seen& s = seen();
    std::unique_lock lock(s.mutex);
    std::optional<Clock::time_point> found;
    // Checked under the lock before waiting and after each notify; on timeout found stays empty.
    s.changed.wait_for(lock, wait, [&] {
        const auto it = std::find_if(s.soundStarts.begin(), s.soundStarts.end(),
                                     [&](Clock::time_point at) { return at >= after; });
        if (it != s.soundStarts.end()) found = *it;
        return found.has_value();
    });
    return found;
}

std::optional<Clock::time_point> ArrivalAfter(const std::string& start, Clock::time_point after) {
    Seen& s = seen();
    std::lock_guard lock(s.mutex);
    // Arrivals are in reading order, so the first match is the earliest; nothing is waited for.
    for (const auto& [message, at] : s.arrivals)
        if (at >= after && message.starts_with(start)) return at;
    return std::nullopt;
}

}  // namespace handoff
