// The local platform's readers of values inside a request: phone lists, money, counts,
// phone numbers and e-mail addresses.
#include "commands.h"
#include "fuzz_input.h"
#include "platform_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvoro::platformd;
    const std::string text(talvoro::fuzz::AsText(data, size));
    if (const auto phones = ParsePhoneList(text))
        for (const auto& phone : *phones)
            if (!IsPhoneNumber(phone)) __builtin_trap();
    const long long fen = ParseMoney(text);
    if (fen < -1 || (fen >= 0 && ParseMoney(FormatMoney(fen)) != fen)) __builtin_trap();
    const long long count = ParseCount(text);
    if (count < -1 || count > 999999999) __builtin_trap();
    (void)IsEmailAddress(text);
    return 0;
}
