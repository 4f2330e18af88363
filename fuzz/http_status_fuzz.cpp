// The download engine's reading of a status line and its check of a redirect: pieces 0 and 1
// are the address the answer came from and the Location it names, piece 2 a status line.
// Those helpers are internal to the engine, so the target compiles the engine's own source.
#include "fuzz_input.h"
#include "upgrade/http_downloader.cpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvoro;
    const auto pieces = fuzz::Pieces(fuzz::AsText(data, size));
    const int status = StatusOfLine(pieces.size() > 2 ? pieces[2] : pieces[0]);
    if (status < 0 || status > 999) __builtin_trap();
    const CurlLibrary* curl = Curl();
    if (!curl) return 0;
    const std::string& from = pieces[0];
    const std::string& location = pieces.size() > 1 ? pieces[1] : pieces[0];
    const bool allowed = RedirectAllowed(*curl, from, location);
    // Nothing leaves https for http, and only web addresses are followed.
    std::string lower = location;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (allowed && (lower.starts_with("file:") || lower.starts_with("ftp:"))) __builtin_trap();
    if (RedirectAllowed(*curl, "https://update.test/a/b", location) && lower.starts_with("http://"))
        __builtin_trap();
    return 0;
}
