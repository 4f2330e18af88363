// The update information file as the server may send it, its signature line, and the
// version and date rules that compare its release with the running one. The first two NUL-separated
// pieces are also compared as versions: the order must be antisymmetric.
#include "fuzz_input.h"
#include "upgrade/public_key.h"
#include "upgrade/update_info.h"
#include "upgrade/update_integrity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvoro;
    const std::string_view bytes = fuzz::AsText(data, size);
    const std::string text = DecodeInfoText(bytes);
    const TUpdateInfo info = ParseUpdateInfo(text);
    for (const auto& file : info.files) {
        (void)UrlFileName(file.url);
        (void)IsSha256Hex(file.sha256);
    }
    // A real key made for this run: no signature the file carries can verify against it.
    // (A made-up key such as 32 zero bytes is a point of small order, against which some
    // forged signatures do verify; a key the operator generates never is one.)
    static const std::string key = PublicKeyHex(GenerateSigningKey()).value_or("");
    if (VerifyInfoSignature(bytes, key)) __builtin_trap();
    (void)InfoBlockValue(text, "message");
    // Nothing is trusted under a key of small order, whatever signature the file carries.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    (void)SignedReleaseProblem(info, now);
    if (ReadInfoFile(bytes, key, now).trust == TInfoTrust::Signed ||
        ReadInfoFile(bytes, "01" + std::string(62, '0'), now).trust != TInfoTrust::Refused)
        __builtin_trap();
    (void)ReadInfoFile(bytes, "", now);

    const auto pieces = fuzz::Pieces(bytes);
    const std::string& a = pieces[0];
    const std::string& b = pieces.size() > 1 ? pieces[1] : info.version;
    (void)IsUsablePublicKey(a);
    if (CompareVersions(a, b) != -CompareVersions(b, a) || CompareVersions(a, a) != 0)
        __builtin_trap();
    (void)IsNewerRelease(info, byNumber, a, b);
    (void)IsNewerRelease(info, byDate, a, b);
    return 0;
}
