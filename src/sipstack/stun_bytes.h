/*
 * Reads and appends big-endian 16- and 32-bit fields of byte strings. The 32-bit forms are built
 * from two 16-bit ones, high half first.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Big-endian fields of STUN messages.
namespace sipstack {

inline std::uint16_t Read16(std::string_view bytes, size_t at) {
    // Each byte is cast to uint8_t before shifting so that a negative char cannot spread set bits
    // into the high byte; e.g. bytes 0x12 0x34 give 0x1234. at + 1 must lie inside bytes.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 1]));
}

inline std::uint32_t Read32(std::string_view bytes, size_t at) {
    return static_cast<std::uint32_t>(Read16(bytes, at)) << 16 | Read16(bytes, at + 2);
}

inline void Append16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

inline void Append32(std::string& out, std::uint32_t value) {
    Append16(out, static_cast<std::uint16_t>(value >> 16));
    Append16(out, static_cast<std::uint16_t>(value & 0xffff));
}

}  // namespace sipstack
