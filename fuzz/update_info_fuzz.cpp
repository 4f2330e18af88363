// The update information file as the server may send it: its decoding and reading, the
// checks that decide whether it may be acted on (signature line, addresses, checksums), and
// the version and date rules that compare its release with the running one. The first two
// NUL-separated pieces are also compared as versions: the order must be antisymmetric.
#include "fuzz_input.h"
#include "upgrade/update_info.h"
#include "upgrade/update_integrity.h"

namespace {

// A well-formed public key; no input can carry its signature, so the checks must refuse.
constexpr std::string_view kPublicKey =
    "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvoro;
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::string text = DecodeInfoText(bytes);
    const TUpdateInfo info = ParseUpdateInfo(text);
    for (const auto& file : info.files)
        (void)UrlFileName(file.url);
    (void)InfoBlockValue(text, "message");
    if (VerifyInfoSignature(bytes, kPublicKey) || IsTrustworthyRelease(bytes, info, kPublicKey))
        __builtin_trap();
    (void)IsTrustworthyRelease(bytes, info, "");

    const auto pieces = fuzz::Pieces(bytes);
    const std::string& a = pieces[0];
    const std::string& b = pieces.size() > 1 ? pieces[1] : info.version;
    if (CompareVersions(a, b) != -CompareVersions(b, a) || CompareVersions(a, a) != 0)
        __builtin_trap();
    (void)IsNewerRelease(info, byNumber, a, b);
    (void)IsNewerRelease(info, byDate, a, b);
    return 0;
}
