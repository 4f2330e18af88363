#pragma once

#include <string>
#include <string_view>

// Code page 936 (GBK) is the byte form of text on the wire and in older files; inside the
// program text is UTF-8.
namespace talvoro {

// UTF-8 → code page 936. A character GBK lacks becomes "?", as the Windows conversion does;
// an invalid UTF-8 byte also becomes "?".
std::string Utf8ToCp936(std::string_view utf8);

// Code page 936 → UTF-8. A byte sequence that is not GBK becomes "?".
std::string Cp936ToUtf8(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// Bytes that are valid UTF-8 are taken as they are, anything else is read as GBK.
std::string Utf8OrCp936ToUtf8(std::string_view bytes);

}  // namespace talvoro
