// The SIP address and caller-text builders on any dialled number, server and display name
// (NUL-separated pieces). A dialled number can never add a second "@" or parameters to
// the address.
#include "fuzz_input.h"
#include "sipstack/sip_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pieces = talvoro::fuzz::Pieces(talvoro::fuzz::AsText(data, size));
    pieces.resize(3);
    const std::string& user = pieces[0];
    const std::string& server = pieces[1];
    const std::string escaped = sipstack::EscapeUserPart(user);
    if (escaped.find_first_of("@:;?# <>\"") != std::string::npos) __builtin_trap();
    if (const auto uri = sipstack::MakeSipUri(user, server)) {
        if (*uri != "sip:" + escaped + "@" + server) __builtin_trap();
        (void)sipstack::CallerText(pieces[2], user, *uri);
    }
    (void)sipstack::CallerText(pieces[2], user, server);
    return 0;
}
