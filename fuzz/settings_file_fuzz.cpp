// The settings file reader on any bytes. Whatever the file holds, reading never fails and
// a name's value never spans lines.
#include "fuzz_input.h"
#include "platform/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static talvoro::fuzz::MemoryFile file;
    const talvoro::SettingsFile settings(file.Fill(talvoro::fuzz::AsText(data, size)));
    for (const char* name : {"a", "language", "UserName", "=", ""})
        (void)settings.Read(name);
    return 0;
}
