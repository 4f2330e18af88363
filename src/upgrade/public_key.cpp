/*
 * Decides whether 64 hex digits form a usable Ed25519 public key. FromHex turns the text into 32
 * little-endian bytes. IsCanonical then rejects a y at or above p = 2^255 - 19, and IsSmallOrder
 * rejects the listed small-order points. HasX finally checks on field elements that the curve has
 * an x for that y. Field elements are five 51-bit limbs; Carry, Add, Sub and Mul fold overflow
 * past bit 255 back into the lowest limb times 19, since 2^255 ≡ 19 mod p. Pow gives inverses by
 * raising to p - 2.
 */
#include "upgrade/public_key.h"

#include <array>
#include <cstdint>
#include <optional>

namespace talvoro {
namespace {

using Bytes = std::array<uint8_t, 32>;    // little-endian
using Element = std::array<uint64_t, 5>;  // modulo 2^255 - 19, 51 bits a limb
using Wide = unsigned __int128;

// Keeps the low 51 bits of a limb.
constexpr uint64_t kMask = (uint64_t(1) << 51) - 1;

// A 255-bit number whose lowest byte is `low`, highest byte `high` and all others 0xff.
constexpr Bytes MostlyOnes(uint8_t low, uint8_t high) {
    Bytes bytes{};
    bytes.fill(0xff);
    bytes[0] = low;
    bytes[31] = high;
    return bytes;
}

// p ends in byte 0xed, so p - 2 ends in 0xeb; raising to it inverts a nonzero element.
constexpr Bytes kPrimeMinusTwo = MostlyOnes(0xeb, 0x7f);
// p - 1 = 2^255 - 20, and halving it gives 2^254 - 10: low byte 0xf6, top byte 0x3f.
constexpr Bytes kHalfPrimeMinusOne = MostlyOnes(0xf6, 0x3f);  // (p - 1) / 2

// The y of the eight points of small order (the sign of x aside): 0, 1, p - 1 and the two of
// order 8.
constexpr std::array<Bytes, 5> kSmallOrderY = {{
    Bytes{},
    Bytes{1},
    MostlyOnes(0xec, 0x7f),
    Bytes{0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
          0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
          0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    Bytes{0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
          0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
          0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
}};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits 2i and 2i+1 form byte i, so the first pair is the lowest byte. A wrong length or any
// non-hex character gives nullopt.
std::optional<Bytes> FromHex(std::string_view hex) {
    Bytes bytes{};
    if (hex.size() != 2 * bytes.size()) return std::nullopt;
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi = HexDigit(hex[2 * i]);
        int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return bytes;
}

// Whether the y of `key` (its top bit is the sign of x) lies below p = 2^255 - 19.
bool IsCanonical(const Bytes& key) {
    // With the sign bit masked, y reaches p only when the top byte is 0x7f, every middle byte is
    // 0xff and the low byte is at least 0xed.
    if ((key[31] & 0x7f) != 0x7f || key[0] < 0xed) return true;
    for (size_t i = 1; i < 31; ++i)
        if (key[i] != 0xff) return true;
    return false;
}

bool IsSmallOrder(const Bytes& key) {
    for (const Bytes& y : kSmallOrderY) {
        // The masked top byte makes both signs of x match the same entry.
        bool same = (key[31] & 0x7f) == y[31];
        for (size_t i = 0; i < 31 && same; ++i)
            same = key[i] == y[i];
        if (same) return true;
    }
    return false;
}

Element Carry(Element h) {
    // Folding the top carry into limb 0 can overflow limb 0 again, so the passes repeat.
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < 4; ++i) {
            h[i + 1] += h[i] >> 51;
            h[i] &= kMask;
        }
        h[0] += 19 * (h[4] >> 51);
        h[4] &= kMask;
    }
    return h;
}

Element Load(const Bytes& bytes) {
    uint64_t w[4] = {};
    for (size_t i = 0; i < 32; ++i)
        w[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
    // Bit 255 is the sign of x and is no part of y.
    w[3] &= ~(uint64_t(1) << 63);
    // The limbs start at bits 0, 51, 102, 153 and 204.
    return {w[0] & kMask, (w[0] >> 51 | w[1] << 13) & kMask, (w[1] >> 38 | w[2] << 26) & kMask,
            (w[2] >> 25 | w[3] << 39) & kMask, w[3] >> 12};
}

Element Small(uint64_t value) {
    return {value, 0, 0, 0, 0};
}

Element Add(const Element& a, const Element& b) {
    Element r;
    for (size_t i = 0; i < 5; ++i)
        r[i] = a[i] + b[i];
    return Carry(r);
}

// a + 2p - b, with both carried.
Element Sub(const Element& a, const Element& b) {
    // This is 2p spread over the limbs: 2(2^51 - 19) for limb 0 and 2(2^51 - 1) for the others. It
    // keeps each limb non-negative when b is carried.
    constexpr uint64_t kTwoP0 = (uint64_t(1) << 52) - 38;
    constexpr uint64_t kTwoP = (uint64_t(1) << 52) - 2;
    Element r;
    for (size_t i = 0; i < 5; ++i)
        r[i] = a[i] + (i == 0 ? kTwoP0 : kTwoP) - b[i];
    return Carry(r);
}

Element Mul(const Element& a, const Element& b) {
    Wide t[5] = {};
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = 0; j < 5; ++j) {
            Wide product = Wide(a[i]) * b[j];
            // A product that lands at limb 5 or above wraps to limb i + j - 5 times 19, because
            // 2^255 ≡ 19.
            if (i + j >= 5)
                t[i + j - 5] += product * 19;
            else
                t[i + j] += product;
        }
    Element r;
    Wide carry = 0;
    for (size_t i = 0; i < 5; ++i) {
        t[i] += carry;
        r[i] = static_cast<uint64_t>(t[i]) & kMask;
        carry = t[i] >> 51;
    }
    // The carry out of limb 4 stands for multiples of 2^255 and comes back times 19.
    r[0] += static_cast<uint64_t>(carry) * 19;
    return Carry(r);
}

Element Pow(const Element& base, const Bytes& exponent) {
    Element result = Small(1);
    // Square-and-multiply runs from bit 255 down. Exponent bit n sits in byte n / 8 because the
    // bytes are little-endian.
    for (int bit = 255; bit >= 0; --bit) {
        result = Mul(result, result);
        if (exponent[bit / 8] >> (bit % 8) & 1) result = Mul(result, base);
    }
    return result;
}

// The one representative below p.
Element Canonical(Element h) {
    h = Carry(h);
    Element t = h;
    // h + 19 reaches 2^255 exactly when h ≥ p. In that case the overflow out of limb 4 shows it,
    // and the masked t is h - p; for example, h = p gives t = 0.
    t[0] += 19;
    for (size_t i = 0; i < 4; ++i) {
        t[i + 1] += t[i] >> 51;
        t[i] &= kMask;
    }
    if ((t[4] >> 51) == 0) return h;
    t[4] &= kMask;
    return t;
}

bool Equal(const Element& a, const Element& b) {
    return Canonical(a) == Canonical(b);
}

// Whether some x satisfies the curve's equation -x^2 + y^2 = 1 + d x^2 y^2 for this y:
// x^2 = (y^2 - 1) / (d y^2 + 1) must be a square, which Euler's criterion tells.
bool HasX(const Element& y) {
    const Element one = Small(1);
    // d = -121665 / 121666, dividing by multiplying with the inverse.
    const Element d = Mul(Sub(Small(0), Small(121665)), Pow(Small(121666), kPrimeMinusTwo));
    Element y2 = Mul(y, y);
    Element u = Sub(y2, one);
    Element v = Add(Mul(d, y2), one);
    Element x2 = Mul(u, Pow(v, kPrimeMinusTwo));
    // x^2 = 0 (y = ±1) counts as a square. Otherwise Euler's criterion gives 1 exactly for nonzero
    // squares.
    return Equal(x2, Small(0)) || Equal(Pow(x2, kHalfPrimeMinusOne), one);
}

}  // namespace

bool IsUsablePublicKey(std::string_view hex) {
    auto key = FromHex(hex);
    // Short-circuits in this order: well-formed hex, below p, not small order, on the curve.
    return key && IsCanonical(*key) && !IsSmallOrder(*key) && HasX(Load(*key));
}

}  // namespace talvoro
