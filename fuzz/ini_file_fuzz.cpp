// The ini reader on any bytes: UTF-8 with or without byte-order mark, code page 936 or
// neither. A key it does not have must give the fallback.
#include "fuzz_input.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static talvoro::fuzz::MemoryFile file;
    const talvoro::IniFile ini(file.Fill(talvoro::fuzz::AsText(data, size)));
    if (!ini.IsOpen()) __builtin_trap();
    for (const char* section : {"", "a", "Common", "LoginForm"})
        for (const char* key : {"", "a", "Caption", "=", "[x]"})
            if (!ini.HasKey(section, key) && ini.ReadString(section, key, "\x01") != "\x01")
                __builtin_trap();
    return 0;
}
