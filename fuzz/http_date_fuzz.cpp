// The date of an HTTP header in any form a server may send.
#include "fuzz_input.h"
#include "upgrade/http_date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)talvoro::ParseHttpDate(talvoro::fuzz::AsText(data, size));
    return 0;
}
