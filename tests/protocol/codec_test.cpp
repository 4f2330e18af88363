/*
 * Tests the binary message codec. They cover the attribute dictionary that maps names to type
 * numbers, how each request value is trimmed or converted by attribute name, request encoding byte
 * for byte with its two-byte little-endian length, and how result codes and texts are read out of
 * a response body. They also cover response encoding and the cases DecodeMessage refuses. The
 * helpers Bytes, Body and Request build inputs by hand, so the tests compare against raw bytes
 * instead of trusting the encoder to check itself.
 */
#include "protocol/codec.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace talvoro {
namespace {

// Narrows each int to one byte, so hex literals above 0x7F can be listed without casts.
TRegAry Bytes(std::initializer_list<int> values) {
    TRegAry out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A response of the given attribute bytes behind an empty 21-byte header, with the end byte.
TRegAry Body(std::initializer_list<int> attributes) {
    // The length field at offsets 2 and 3 stays zero, so a Body is enough for the attribute
    // readers but not for DecodeMessage; the malformed-message test patches byte 2 by hand before
    // decoding one.
    TRegAry out(kAttributesOffset, 0);
    out[0] = kStartByte;
    for (int v : attributes)
        out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(kEndByte);
    return out;
}

TCOMM_REQUEST Request(std::uint8_t command, std::initializer_list<TCOMM_PARAMETER> params) {
    TCOMM_REQUEST request;
    request.command = command;
    for (const auto& param : params)
        request.paramin[request.paramcount++] = param;
    return request;
}

// Scans from the first attribute to the end of the body for the result-code attribute; every
// "absent" or malformed case below expects 0 from it.
int Status(const TRegAry& body) {
    return ReadAttrInt(body, kAttributesOffset, kReplayStatusType, static_cast<int>(body.size()));
}

TEST(AttributeDictionary, MapsNamesExactly) {
    // Matching is exact. Case, a trailing space and a plain hyphen in place of the dash in the 34
    // entry each give 0, as does the empty name.
    const std::pair<std::string, int> cases[] = {
        {"User-Name", 1},
        {"Ter_type", 84},
        {"Accept-Language", 71},
        {"user-name", 0},
        {"", 0},
        {"User-Business\u2013Endtime", 34},
        {"User-Business-Endtime", 0},
        {"User-Name ", 0},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(AttrTypeOf(name), number) << name;
}

TEST(AttributeDictionary, NumbersEveryNameOnce) {
    // Every number from 1 to kAttrCount must name an attribute that maps back to the same number,
    // so no two names share a type.
    for (int n = 1; n <= kAttrCount; ++n)
        EXPECT_EQ(AttrTypeOf(AttrNameOf(static_cast<std::uint8_t>(n))), n);
    EXPECT_EQ(AttrNameOf(0), "");
    EXPECT_EQ(AttrNameOf(85), "");
    // "User-Business" is 13 characters, so offset 13 is the dash of name 34; it must become a
    // two-byte code page sequence after conversion.
    EXPECT_EQ(Utf8ToCp936(AttrNameOf(34)).substr(13, 2), "\xA8\x43");
}

TEST(RequestValue, TrimsCodePageTextsAndKeepsUtf8TextsWhole) {
    struct Case {
        std::string name, value, wire;
    };
    const Case cases[] = {
        {"Callee", "  13800138000 \t", "13800138000"},
        {"Msg", "  hello \t", "  hello \t"},
        {"User-message", " x ", " x "},
        {"Name", " x ", " x "},
        {"Callee", "\xE4\xB8\xAD", "\xD6\xD0"},   // 中: two bytes in code page 936
        {"Msg", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},  // three in UTF-8
        {"Name", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {"Unknown-Name", " a ", "a"},
        {"Callee", "   ", ""},
    };
    // Callee and names missing from the dictionary are trimmed and converted to code page 936.
    // Msg, User-message and Name go out whole in UTF-8, and a Callee of only blanks becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(EncodeRequestValue(c.name, c.value), c.wire) << c.name;
}

TEST(RequestEncoding, WritesTheAdContentRequestByteForByte) {
    const auto request = Request(40, {{"Ad_code", "12"}, {"Accept-Language", "zh-cn"}});
    TRegAry expected = Bytes({0xD6, 0x01, 0x23, 0x00, 0x28});
    // The header is 21 bytes: the five listed, then sixteen zeros. Each attribute follows as a
    // type byte, a two-byte length and the value, and the end byte closes the message.
    expected.insert(expected.end(), 16, 0);
    for (int b :
         {0x30, 0x02, 0x00, 0x31, 0x32, 0x47, 0x05, 0x00, 0x7A, 0x68, 0x2D, 0x63, 0x6E, 0x6D})
        expected.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(EncodeRequest(request), expected);
}

TEST(RequestEncoding, CountsBytesNotCharactersInLengths) {
    std::string hundredChinese;
    for (int i = 0; i < 100; ++i)
        hundredChinese += "\xE4\xB8\xAD";
    const auto request =
        Request(49, {{"User-message", hundredChinese}, {"Callee", "\xE4\xB8\xAD\xE4\xB8\xAD"}});
    auto message = EncodeRequest(request);
    ASSERT_TRUE(message);
    // 22 bytes of frame (21 of header plus the end byte), 3+300 for the UTF-8 message, and 3+4 for
    // the two Callee characters at two code page bytes each.
    const std::size_t total = 22 + 3 + 300 + 3 + 4;
    ASSERT_EQ(message->size(), total);
    EXPECT_EQ((*message)[2] | ((*message)[3] << 8), static_cast<int>(total));
    EXPECT_EQ((*message)[21], 64);
    // 0x2C | 0x01 << 8 = 300: the length counts the bytes of the message, not its 100 characters.
    EXPECT_EQ((*message)[22], 0x2C);
    EXPECT_EQ((*message)[23], 0x01);
    // Offset 324 is the type byte of the second attribute, so 325 is the low byte of its length:
    // four code page bytes.
    EXPECT_EQ((*message)[21 + 303 + 1], 4);
}

TEST(RequestEncoding, SendsEmptyValuesAndUnknownNamesAsTheyAre) {
    const auto request = Request(7, {{"Card-pwd", ""}, {"No-Such-Name", "v"}});
    // An empty value still goes out as an attribute, and an unknown name is sent as type 0 with
    // its value.
    auto decoded = DecodeMessage(*EncodeRequest(request));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command, 7);
    EXPECT_EQ(decoded->attributes,
              (std::vector<WireAttribute>{{AttrTypeOf("Card-pwd"), ""}, {0, "v"}}));
}

TEST(RequestEncoding, RefusesWhatTheLengthFieldCannotHold) {
    // 22 bytes of frame and 3 of attribute header leave 65510 value bytes.
    const WireAttribute fits{1, std::string(65510, 'a')};
    const WireAttribute tooLong{1, std::string(65511, 'a')};
    // 22 + 3 + 65510 = 65535, the largest total the two-byte length field holds; one more value
    // byte makes encoding fail.
    EXPECT_EQ(EncodeMessage(1, {&fits, 1})->size(), 65535u);
    EXPECT_FALSE(EncodeMessage(1, {&tooLong, 1}));

    TCOMM_REQUEST request;
    // A parameter count above kParamSlots or below zero is refused instead of reading outside the
    // paramin slots.
    request.paramcount = kParamSlots + 1;
    EXPECT_FALSE(EncodeRequest(request));
    request.paramcount = -1;
    EXPECT_FALSE(EncodeRequest(request));
}

TEST(ResponseReading, FindsTheResultCode) {
    struct Case {
        const char* what;
        TRegAry body;
        int status;
    };
    // Result codes are little-endian integers of one to four bytes, so 0xE7, 0x03 reads as 999.
    // Any value longer than four bytes, or one running past the body, reads as 0. When two result
    // codes are present, the first one found is returned.
    const Case cases[] = {
        {"one byte", Body({3, 1, 0, 0xDC}), 220},
        {"four bytes", Body({3, 4, 0, 0xDC, 0, 0, 0}), 220},
        {"two bytes", Body({3, 2, 0, 0xE7, 0x03}), 999},
        {"after another attribute", Body({1, 2, 0, 'a', 'b', 3, 1, 0, 38}), 38},
        {"first of two wins", Body({3, 1, 0, 38, 3, 1, 0, 40}), 38},
        {"absent", Body({1, 1, 0, 'a'}), 0},
        {"empty value", Body({3, 0, 0}), 0},
        {"longer than four bytes", Body({3, 5, 0, 0xDC, 0, 0, 0, 0}), 0},
        {"value past the end", Body({3, 9, 0, 0xDC}), 0},
        {"header cut short", TRegAry(kAttributesOffset + 2, 3), 0},
        {"empty body", TRegAry{}, 0},
        {"header only", TRegAry(kAttributesOffset, 3), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Status(c.body), c.status) << c.what;
}

TEST(ResponseReading, ReadsTextsWithinTheBodyOnly) {
    // The attributes are type 1 with "abc", type 0 with an empty value, and type 2 claiming 32
    // bytes when only one follows.
    const TRegAry body = Body({1, 3, 0, 'a', 'b', 'c', 0, 0, 0, 2, 0x20, 0, 'x'});
    const int end = static_cast<int>(body.size());
    EXPECT_EQ(ReadAttrText(body, kAttributesOffset, 1, end), "abc");
    EXPECT_EQ(ReadAttrText(body, kAttributesOffset, 0, end), "");
    // The value of type 2 claims 32 bytes, more than the body holds: absent.
    EXPECT_EQ(ReadAttrText(body, kAttributesOffset, 2, end), "");
    // An end offset beyond the body is clamped to it; a short end cuts the search.
    EXPECT_EQ(ReadAttrText(body, kAttributesOffset, 1, end + 1000), "abc");
    // The end offset leaves room for the attribute header and two of the three value bytes, so the
    // search stops before "abc" is whole.
    EXPECT_EQ(ReadAttrText(body, kAttributesOffset, 1, kAttributesOffset + 5), "");
}

TEST(ResponseEncoding, PutsTheResultCodeFirstAndRoundTrips) {
    const std::vector<WireAttribute> attributes = {
        {AttrTypeOf("User-Balance"), EncodeResponseText(AttrTypeOf("User-Balance"), "12.5")},
        {AttrTypeOf("Ad-Title"), EncodeResponseText(AttrTypeOf("Ad-Title"), "\xE4\xB8\xAD")},
        {AttrTypeOf("Replay-Message"),
         EncodeResponseText(AttrTypeOf("Replay-Message"), "\xE4\xB8\xAD")},
    };
    // The three attributes are listed without a result code; EncodeResponse adds one in front,
    // with a four-byte value, which is why four attributes come back.
    auto message = EncodeResponse(5, 38, attributes);
    ASSERT_TRUE(message);
    EXPECT_EQ(Status(*message), 38);
    EXPECT_EQ((*message)[21], kReplayStatusType);
    EXPECT_EQ((*message)[22], 4);

    auto decoded = DecodeMessage(*message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->command, 5);
    ASSERT_EQ(decoded->attributes.size(), 4u);
    EXPECT_EQ(FindAttribute(*decoded, AttrTypeOf("Ad-Title"))->value, "\xE4\xB8\xAD");
    // Replay-Message goes out in code page 936 while Ad-Title stays UTF-8; DecodeResponseText
    // converts the former back.
    EXPECT_EQ(FindAttribute(*decoded, AttrTypeOf("Replay-Message"))->value, "\xD6\xD0");
    EXPECT_EQ(DecodeResponseText(AttrTypeOf("Replay-Message"), "\xD6\xD0"), "\xE4\xB8\xAD");
    EXPECT_EQ(FindAttribute(*decoded, AttrTypeOf("Mobile")), nullptr);
}

TEST(MessageDecoding, RejectsMalformedMessages) {
    // Each refusal below changes one thing in a valid empty response: the start byte, byte 1, a
    // length one past the real size, the end byte, an attribute running past the end, a header cut
    // to two bytes, or a byte past the stated length.
    const TRegAry good = *EncodeResponse(1, 1, {});
    auto with = [&](std::size_t at, std::uint8_t byte) {
        TRegAry copy = good;
        copy[at] = byte;
        return copy;
    };
    TRegAry overrun = Body({1, 9, 0, 'a'});
    // Body leaves the length field zero; setting only its low byte is enough because these bodies
    // are under 256 bytes.
    overrun[2] = static_cast<std::uint8_t>(overrun.size());
    TRegAry shortHeader = Body({1, 0});
    shortHeader[2] = static_cast<std::uint8_t>(shortHeader.size());
    TRegAry trailing = good;
    trailing.push_back(kEndByte);

    EXPECT_TRUE(DecodeMessage(good));
    EXPECT_FALSE(DecodeMessage(with(0, 0xD7)));
    EXPECT_FALSE(DecodeMessage(with(1, 0x02)));
    EXPECT_FALSE(DecodeMessage(with(2, static_cast<std::uint8_t>(good.size() + 1))));
    EXPECT_FALSE(DecodeMessage(with(good.size() - 1, 0)));
    EXPECT_FALSE(DecodeMessage(overrun));
    EXPECT_FALSE(DecodeMessage(shortHeader));
    EXPECT_FALSE(DecodeMessage(trailing));
    EXPECT_FALSE(DecodeMessage(TRegAry{}));
}

TEST(RequestValue, ServerDecodesWhatTheClientEncodes) {
    for (const std::string name : {"Msg", "Callee", "Name"}) {
        const std::string text = "\xE4\xB8\xAD x";
        // The trimmed and converted value and the whole UTF-8 value both come back as the original
        // text when decoded by type number.
        EXPECT_EQ(DecodeRequestValue(AttrTypeOf(name), EncodeRequestValue(name, text)), text);
    }
}

}  // namespace
}  // namespace talvoro
