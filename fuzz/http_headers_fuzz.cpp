// The download engine's reading of a response's header lines: every header it looks up,
// the content length and the realm of a challenge. Those helpers are internal to the
// engine, so the target compiles the engine's own source to reach them.
#include "fuzz_input.h"
#include "upgrade/http_downloader.cpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvoro;
    const std::string_view raw = fuzz::AsText(data, size);
    for (const char* name : {"Content-Type", "Content-Length", "Location", "Date", "Last-Modified",
                             "Expires", "WWW-Authenticate", ""}) {
        const std::string value = HeaderValue(raw, name);
        if (value.find('\n') != std::string::npos) __builtin_trap();
        if (ToInt64(value) < 0) __builtin_trap();
        (void)RealmOf(value);
        (void)ParseHttpDate(value);
    }
    return 0;
}
