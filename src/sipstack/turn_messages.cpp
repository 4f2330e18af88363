/*
 * Encodes and decodes the STUN messages of a TURN client and frames relayed data as ChannelData.
 * ParseStunMessage splits a datagram into type, id and attribute list, and StunMessage's accessors
 * read error codes, XORed addresses and 32-bit values from that list. EncodeStunMessage writes the
 * header and the given attributes and, once a realm is known, appends the credential attributes
 * with a MESSAGE-INTEGRITY computed by HMAC-SHA1 under the MD5 long-term key.
 */
#include "sipstack/turn_messages.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "sipstack/stun_bytes.h"

namespace sipstack {
namespace {

constexpr std::uint32_t kMagicCookie = 0x2112A442;
constexpr size_t kHeaderLength = 20;
constexpr size_t kIntegrityLength = 20;
constexpr std::uint8_t kFamilyIpv4 = 0x01;
constexpr std::uint16_t kFirstChannel = 0x4000;
constexpr std::uint16_t kLastChannel = 0x7FFF;

// Overwrites two bytes already present, so out must hold at least at + 2 bytes; used to patch the
// length field once the body is known.
void Put16(std::string& out, size_t at, std::uint16_t value) {
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value & 0xff);
}

void AppendAttribute(std::string& out, std::uint16_t type, std::string_view value) {
    Append16(out, type);
    Append16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
    // E.g. a 5-byte value gets 3 zero bytes and a 4-byte one gets none; the length field keeps the
    // unpadded size.
    out.append((4 - value.size() % 4) % 4, '\0');  // values are padded to four bytes
}

// The long-term key: MD5 of "user:realm:password".
std::string LongTermKey(const TurnCredentials& credentials) {
    const std::string text =
        credentials.user + ":" + credentials.realm + ":" + credentials.password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // length reports how many digest bytes were written, which becomes the key's size.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// HMAC-SHA1 over bytes, their header's length counting the integrity attribute that follows.
std::string Integrity(std::string bytes, const TurnCredentials& credentials) {
    // The HMAC must be taken with the length field already counting the integrity attribute (a
    // 4-byte head plus the 20-byte HMAC); bytes is a copy, and EncodeStunMessage sets the final
    // length again afterwards. E.g. 44 bytes so far give 44 - 20 + 24 = 48.
    Put16(bytes, 2,
          static_cast<std::uint16_t>(bytes.size() - kHeaderLength + 4 + kIntegrityLength));
    const std::string key = LongTermKey(credentials);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), mac, &length);
    return std::string(reinterpret_cast<const char*>(mac), length);
}

}  // namespace

const std::string* StunMessage::Find(std::uint16_t attribute) const {
    const auto it = std::find_if(attributes.begin(), attributes.end(),
                                 [attribute](const auto& item) { return item.first == attribute; });
    return it == attributes.end() ? nullptr : &it->second;
}

int StunMessage::ErrorCode() const {
    const std::string* value = Find(turn::kErrorCode);
    if (!value || value->size() < 4) return 0;
    // The class digit is the low three bits of byte 2 and the number is byte 3; e.g. bytes 0x04
    // 0x01 give 401.
    return ((*value)[2] & 0x07) * 100 + static_cast<std::uint8_t>((*value)[3]);
}

std::optional<Ipv4Endpoint> StunMessage::XorAddress(std::uint16_t attribute) const {
    const std::string* value = Find(attribute);
    if (!value || value->size() != 8 || static_cast<std::uint8_t>((*value)[1]) != kFamilyIpv4)
        return std::nullopt;
    // The port is XORed with the cookie's high 16 bits and the address with the whole cookie,
    // undoing XorAddressValue.
    return Ipv4Endpoint{Read32(*value, 4) ^ kMagicCookie,
                        static_cast<std::uint16_t>(Read16(*value, 2) ^ (kMagicCookie >> 16))};
}

std::optional<std::uint32_t> StunMessage::Uint32(std::uint16_t attribute) const {
    const std::string* value = Find(attribute);
    if (!value || value->size() != 4) return std::nullopt;
    return Read32(*value, 0);
}

// Also refuses a declared body longer than the bytes given; bytes beyond the declared length are
// ignored.
std::optional<StunMessage> ParseStunMessage(std::string_view bytes) {
    // The two top bits of a STUN message are zero; ChannelData starts with 01.
    if (bytes.size() < kHeaderLength || (static_cast<std::uint8_t>(bytes[0]) & 0xC0) != 0 ||
        Read32(bytes, 4) != kMagicCookie || kHeaderLength + Read16(bytes, 2) > bytes.size())
        return std::nullopt;
    StunMessage message;
    message.type = Read16(bytes, 0);
    std::copy_n(bytes.begin() + 8, message.id.size(), message.id.begin());
    const size_t end = kHeaderLength + Read16(bytes, 2);
    for (size_t at = kHeaderLength; at < end;) {
        // A remainder of fewer than four bytes cannot hold an attribute head, so the message
        // counts as malformed.
        if (at + 4 > end) return std::nullopt;
        const size_t length = Read16(bytes, at + 2);
        if (at + 4 + length > end) return std::nullopt;
        // Values are stored without their padding, in wire order, with duplicates kept; Find
        // returns the first.
        message.attributes.emplace_back(Read16(bytes, at), bytes.substr(at + 4, length));
        at += 4 + (length + 3) / 4 * 4;
    }
    return message;
}

std::string EncodeStunMessage(const StunMessage& message, const TurnCredentials* credentials) {
    std::string out;
    Append16(out, message.type);
    Append16(out, 0);  // the length, filled in below
    Append32(out, kMagicCookie);
    out.append(reinterpret_cast<const char*>(message.id.data()), message.id.size());
    for (const auto& [type, value] : message.attributes)
        AppendAttribute(out, type, value);
    // With no credentials or an empty realm the message goes out without credential attributes.
    if (credentials && !credentials->realm.empty()) {
        AppendAttribute(out, turn::kUsername, credentials->user);
        AppendAttribute(out, turn::kNonce, credentials->nonce);
        AppendAttribute(out, turn::kRealm, credentials->realm);
        // MESSAGE-INTEGRITY is appended last because its HMAC covers every byte before it.
        AppendAttribute(out, turn::kMessageIntegrity, Integrity(out, *credentials));
    }
    // The length excludes the 20-byte header and includes padding.
    Put16(out, 2, static_cast<std::uint16_t>(out.size() - kHeaderLength));
    return out;
}

std::string XorAddressValue(const Ipv4Endpoint& endpoint) {
    std::string value;
    value += '\0';
    value += static_cast<char>(kFamilyIpv4);
    Append16(value, static_cast<std::uint16_t>(endpoint.port ^ (kMagicCookie >> 16)));
    Append32(value, endpoint.address ^ kMagicCookie);
    return value;
}

std::string Uint32Value(std::uint32_t value) {
    std::string out;
    Append32(out, value);
    return out;
}

std::string ChannelData(std::uint16_t channel, std::string_view data) {
    std::string out;
    Append16(out, channel);
    // No padding is added after the data.
    Append16(out, static_cast<std::uint16_t>(data.size()));
    out.append(data);
    return out;
}

std::optional<std::string_view> ChannelDataPayload(std::string_view bytes, std::uint16_t channel) {
    // Refuses a channel outside 0x4000 to 0x7FFF, another channel's number, or a length beyond the
    // bytes given; bytes past that length are ignored.
    if (bytes.size() < 4 || channel < kFirstChannel || channel > kLastChannel ||
        Read16(bytes, 0) != channel || 4 + size_t{Read16(bytes, 2)} > bytes.size())
        return std::nullopt;
    return bytes.substr(4, Read16(bytes, 2));
}

}  // namespace sipstack
