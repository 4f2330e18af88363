/*
 * Checks STUN/TURN message coding against expected bytes: signing with long-term credentials,
 * XOR-encoded addresses, parsing back an encoded answer, refusing malformed input and ChannelData
 * framing. Each test builds its expected bytes with Bytes and compares them with what
 * EncodeStunMessage, XorAddressValue, ChannelData, ParseStunMessage or ChannelDataPayload give.
 */
#include "sipstack/turn_messages.h"

#include <gtest/gtest.h>

namespace sipstack {
namespace {

// Each value keeps only its low 8 bits when cast to char, so callers pass bytes 0 to 255.
std::string Bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned value : values)
        out += static_cast<char>(value);
    return out;
}

// RFC 5769, 2.4: a request with long-term credentials (the password after SASLprep), its
// MESSAGE-INTEGRITY computed with MD5("user:realm:password") as the key.
TEST(TurnMessagesTest, SignsWithTheLongTermKeyAsTheReferenceVectorDoes) {
    StunMessage request;
    request.type = 0x0001;
    request.id = {0x78, 0xad, 0x34, 0x33, 0xc6, 0xad, 0x72, 0xc0, 0x29, 0xda, 0x41, 0x2e};
    // Each of these strings appears in the expected bytes as an attribute padded to four bytes,
    // e.g. the 11-byte realm (length 0x0b) is followed by one zero byte.
    const TurnCredentials credentials{
        "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9", "TheMatrIX",
        "example.org", "f//499k954d6OL34oL9FSTvy64sA"};
    const std::string expected =
        Bytes({0x00, 0x01, 0x00, 0x60, 0x21, 0x12, 0xa4, 0x42, 0x78, 0xad, 0x34, 0x33,
               0xc6, 0xad, 0x72, 0xc0, 0x29, 0xda, 0x41, 0x2e, 0x00, 0x06, 0x00, 0x12,
               0xe3, 0x83, 0x9e, 0xe3, 0x83, 0x88, 0xe3, 0x83, 0xaa, 0xe3, 0x83, 0x83,
               0xe3, 0x82, 0xaf, 0xe3, 0x82, 0xb9, 0x00, 0x00, 0x00, 0x15, 0x00, 0x1c}) +
        "f//499k954d6OL34oL9FSTvy64sA" + Bytes({0x00, 0x14, 0x00, 0x0b}) + "example.org" +
        Bytes({0x00, 0x00, 0x08, 0x00, 0x14, 0xf6, 0x70, 0x24, 0x65, 0x6d, 0xd6, 0x4a, 0x3e,
               0x02, 0xb8, 0xe0, 0x71, 0x2e, 0x85, 0xc9, 0xa2, 0x8c, 0xa8, 0x96, 0x66});
    // The encoding must match byte for byte, including the integrity value at the end, so any
    // change in attribute order or padding breaks this.
    EXPECT_EQ(EncodeStunMessage(request, &credentials), expected);
    // Before the server named its realm, nothing is signed.
    EXPECT_EQ(EncodeStunMessage(request, nullptr).size(), 20u);
}

// RFC 5769, 2.2: 192.0.2.1 port 32853 as an XOR address; and the server's answers read back.
TEST(TurnMessagesTest, ReadsWhatTheServerAnswers) {
    // Port 32853 is 0x8055, and xored with 0x2112 it gives 0xa147; the address bytes are xored
    // with the cookie the same way.
    const std::string xorAddress = Bytes({0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43});
    const Ipv4Endpoint endpoint{0xC0000201, 32853};
    EXPECT_EQ(XorAddressValue(endpoint), xorAddress);

    StunMessage answer;
    // Method and class are separate bit fields, so OR-ing them gives an Allocate error response.
    answer.type = turn::kAllocate | turn::kError;
    // The error value holds two zero bytes, class 4 and number 38, which ErrorCode must combine
    // into 438, followed by the reason phrase.
    answer.attributes = {{turn::kErrorCode, Bytes({0, 0, 4, 38}) + "Stale Nonce"},
                         {turn::kXorRelayedAddress, xorAddress},
                         {turn::kLifetime, Uint32Value(600)}};
    const auto parsed = ParseStunMessage(EncodeStunMessage(answer, nullptr));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, answer.type);
    EXPECT_EQ(parsed->ErrorCode(), 438);
    EXPECT_EQ(parsed->XorAddress(turn::kXorRelayedAddress), endpoint);
    EXPECT_EQ(parsed->Uint32(turn::kLifetime), 600u);
    // An attribute the message lacks reads as an empty optional.
    EXPECT_FALSE(parsed->XorAddress(turn::kXorMappedAddress));
}

TEST(TurnMessagesTest, RejectsWhatIsNotAWholeStunMessage) {
    StunMessage message;
    message.type = turn::kRefresh | turn::kSuccess;
    message.attributes = {{turn::kLifetime, Uint32Value(600)}};
    const std::string whole = EncodeStunMessage(message, nullptr);
    std::string overrun = whole;
    // Byte 22 is the high byte of the first attribute's length (20-byte header plus 2-byte type),
    // so the length jumps far past the 4 bytes present.
    overrun[22] = 0x40;  // the attribute claims more than the message holds
    std::string badCookie = whole;
    // Zeroing one cookie byte is enough for the message to stop counting as STUN.
    badCookie[4] = 0;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"cut short", whole.substr(0, whole.size() - 2)},
                 {"header only, cut", whole.substr(0, 12)},
                 {"attribute overruns", overrun},
                 {"no magic cookie", badCookie},
                 {"channel data", ChannelData(0x4000, std::string(24, 'x'))}};
    for (const auto& c : cases)
        EXPECT_FALSE(ParseStunMessage(c.bytes)) << c.what;
    // The untouched encoding must parse, so each failure above comes from its single change.
    EXPECT_TRUE(ParseStunMessage(whole));
}

TEST(TurnMessagesTest, UnwrapsChannelDataOfItsChannelOnly) {
    // ChannelData frames are a 2-byte channel number, a 2-byte payload length, then the payload.
    const std::string framed = ChannelData(0x4001, "media");
    EXPECT_EQ(framed, Bytes({0x40, 0x01, 0x00, 0x05}) + "media");
    const struct {
        const char* what;
        std::string bytes;
        std::uint16_t channel;
        std::optional<std::string> data;
    } cases[] = {{"its channel", framed, 0x4001, "media"},
                 {"padded to four bytes", framed + std::string(3, '\0'), 0x4001, "media"},
                 {"another channel", framed, 0x4000, std::nullopt},
                 {"shorter than it says", framed.substr(0, 7), 0x4001, std::nullopt},
                 {"no channel number", ChannelData(0x0001, "media"), 0x0001, std::nullopt}};
    for (const auto& c : cases) {
        const auto data = ChannelDataPayload(c.bytes, c.channel);
        // The result is converted to optional<string> so it can be compared directly with the
        // expected case value.
        EXPECT_EQ(data ? std::optional<std::string>(*data) : std::nullopt, c.data) << c.what;
    }
}

}  // namespace
}  // namespace sipstack
