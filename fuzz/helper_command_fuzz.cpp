// The upgrade helper's command line: any arguments (NUL-separated pieces of the input).
#include "fuzz_input.h"
#include "upgrade/helper/upgrade_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto args = talvoro::fuzz::Pieces(talvoro::fuzz::AsText(data, size));
    if (const auto command = talvoro::ParseHelperCommand(args))
        (void)talvoro::IsInstallableFileName(command->target.filename().string());
    return 0;
}
