/*
 * Parses RIFF/WAVE bytes into 16-bit PCM samples and plays them through ALSA on a thread of its
 * own. Play reads the whole file and parses it, and only a valid sound starts a player thread,
 * which owns its samples. Stop and the player share one atomic flag: Stop sets it, joins the
 * thread and clears it again, so at most one sound plays and the next Play starts with the flag
 * down. The destructor stops too, so the thread never outlives the object.
 */
#include "telephony/key_sound.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace talvoro {
namespace {

// Copies bytes starting at `at` into an integer; ParseWav checks that they lie inside the buffer
// before it calls this.
std::uint32_t Le32(std::string_view b, size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::uint16_t Le16(std::string_view b, size_t at) {
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// An ALSA error handler that discards every message.
void Silent(const char*, int, const char*, int, const char*, ...) {}

// Plays `sound` until it ends or `stop` is set; returns quietly when there is no device.
void PlayOnDevice(const WavSound& sound, const std::atomic<bool>& stop) {
    // A machine without sound is normal here, not something to print about.
    static const bool quiet = [] { return snd_lib_error_set_handler(Silent) == 0; }();
    (void)quiet;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
    // Soft resampling is allowed and the latency is 50000 µs (50 ms); a device that refuses these
    // parameters plays nothing but is still closed.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           static_cast<unsigned>(sound.channels), static_cast<unsigned>(sound.rate),
                           1, 50000) == 0) {
        const size_t frames = sound.samples.size() / static_cast<size_t>(sound.channels);
        // 10 ms, and at least one frame: a rate below 100 would otherwise never advance.
        const size_t chunk = std::max<size_t>(1, static_cast<size_t>(sound.rate) / 100);
        // At 8000 Hz a chunk is 80 frames, so the stop flag is checked about every 10 ms of sound.
        for (size_t done = 0; done < frames && !stop;) {
            size_t n = std::min(chunk, frames - done);
            snd_pcm_sframes_t written = snd_pcm_writei(
                pcm, sound.samples.data() + done * static_cast<size_t>(sound.channels), n);
            // A failed write is recovered once and the same frames are tried again; if recovery
            // fails, playback ends.
            if (written < 0 && snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) break;
            if (written > 0) done += static_cast<size_t>(written);
        }
        // Stopped: the buffered sound is dropped so Stop returns quickly; otherwise drain lets the
        // tail play out.
        if (stop)
            snd_pcm_drop(pcm);
        else
            snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
}

}  // namespace

std::optional<WavSound> ParseWav(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    WavSound sound;
    bool haveFormat = false;
    // Walks the chunks, each an 8-byte header of id and size; a "data" chunk met before a usable
    // "fmt " is skipped.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::string_view id = bytes.substr(at, 4);
        size_t size = Le32(bytes, at + 4);
        size_t body = at + 8;
        // A chunk claiming more bytes than remain rejects the whole file.
        if (size > bytes.size() - body) return std::nullopt;
        if (id == "fmt ") {
            // Only format 1 (plain PCM) with 16 bits per sample, read at offset 14, is accepted.
            if (size < 16 || Le16(bytes, body) != 1 || Le16(bytes, body + 14) != 16)
                return std::nullopt;
            sound.channels = Le16(bytes, body + 2);
            sound.rate = static_cast<int>(Le32(bytes, body + 4));
            haveFormat = sound.channels > 0 && sound.rate > 0;
        } else if (id == "data" && haveFormat) {
            // An odd data size drops its last byte: a 9-byte body gives 4 samples.
            sound.samples.resize(size / 2);
            std::memcpy(sound.samples.data(), bytes.data() + body, sound.samples.size() * 2);
            return sound;
        }
        // Chunks are padded to even length: a 5-byte chunk whose body starts at 20 puts the next
        // one at 26.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

KeySound::~KeySound() {
    Stop();
}

void KeySound::Stop() {
    stop_ = true;
    if (player_.joinable()) player_.join();
    // Cleared only after the join, so the next player thread never sees a stale stop.
    stop_ = false;
}

void KeySound::Play(const std::filesystem::path& file) {
    Stop();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto sound = ParseWav(bytes.str());
    if (!sound) return;
    // The parsed sound moves into the thread; the thread reads `stop_` through `this`, which is
    // why the destructor must join it.
    player_ = std::thread([this, sound = std::move(*sound)] { PlayOnDevice(sound, stop_); });
}

}  // namespace talvoro
