/*
 * Exercises the signing and checking of update information files. Signing appends one signature
 * line that covers every earlier byte, and reading checks that signature against a 64-hex-digit
 * public key, then the release's URLs and checksums, then its expiry against a given clock.
 * Further tests cover which public-key encodings are usable, SHA-256 of bytes and files, and
 * moving a downloaded part file to its installable name only when its checksum matches. The
 * operator's signing tool is run as a child process and must refuse what the client would refuse.
 * The SignedInfoTest fixture gives each test a fresh signing key, its public key and an unsigned
 * three-line release.
 */
#include "upgrade/update_integrity.h"

#include <gtest/gtest.h>

#include "upgrade/public_key.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The hex SHA-256 of the three bytes "abc", as the Sha256 test confirms; it serves as the release
// checksum throughout.
const std::string kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Replaces only the first occurrence of `from`, so the callers pick a substring that appears once
// where they mean to change it.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The caller must make sure `from` occurs: with npos as the position, std::string::replace
    // throws std::out_of_range.
    return text.replace(text.find(from), from.size(), to);
}

// Members are initialised in declaration order: the public key is derived from `key` just above
// it, so the order matters.
class SignedInfoTest : public testing::Test {
  protected:
    // A new key for each test, so no test's signatures can verify against another test's key.
    std::string key = GenerateSigningKey();
    // value_or("") leaves the public key empty if derivation fails; the size assertion in the
    // first test would then catch it.
    std::string publicKey = PublicKeyHex(key).value_or("");
    // CRLF endings, as the client's information files use; the version digits are what the
    // "changed byte" cases edit.
    std::string text = "#version=2012070201\r\n#url=http://h/a\r\n#sha256=" + kAbcSha256 + "\r\n";
};

TEST_F(SignedInfoTest, SignatureCoversEveryByteButItsOwnLine) {
    // 32 bytes written as 64 hex digits.
    ASSERT_EQ(publicKey.size(), 64u);
    // value() throws on an empty result, which fails the test instead of going on with no signed
    // text.
    std::string signedText = SignInfoFile(text, key).value();
    // The original bytes are kept unchanged at the front, so signing only appends.
    EXPECT_EQ(signedText.substr(0, text.size()), text);
    EXPECT_TRUE(VerifyInfoSignature(signedText, publicKey));
    // Equal output shows both that a second signing replaces the old line rather than stacking
    // another one, and that signing with one key gives the same line each time.
    EXPECT_EQ(SignInfoFile(signedText, key), signedText);  // signing again replaces the line

    std::string unterminated = "#version=1";  // the signature goes on a line of its own
    // Without its own line break the signature would join the version line, and verification would
    // then fail.
    EXPECT_TRUE(VerifyInfoSignature(SignInfoFile(unterminated, key).value(), publicKey));

    // Everything after the original text: the signature line with its CRLF, reused below to build
    // the duplicated and moved-up cases.
    std::string signatureLine = signedText.substr(text.size());
    // Each case pairs bytes with the public key to check them against; all of them must be
    // refused.
    struct Case {
        const char* name;
        std::string bytes;
        std::string key;
    } refused[] = {
        {"unsigned", text, publicKey},
        {"a changed byte", Replaced(signedText, "201", "202"), publicKey},
        {"a line added", signedText + "#url0=http://evil/x\r\n", publicKey},
        {"two signature lines", signedText + signatureLine, publicKey},
        {"another key", signedText, PublicKeyHex(GenerateSigningKey()).value()},
        {"no key", signedText, ""},
        {"a short signature", text + "#sig=abcd\r\n", publicKey},
        {"the signature line moved up", signatureLine + text, publicKey},
        {"a line after the signature", signedText + "\r\n", publicKey},
        // A key of small order "verifies" this forged signature of any text.
        {"a small-order key", text + "#sig=01" + std::string(126, '0') + "\r\n",
         "01" + std::string(62, '0')},
    };
    // The case name is streamed into the failure, so a report says which forgery got through.
    for (const auto& c : refused)
        EXPECT_FALSE(VerifyInfoSignature(c.bytes, c.key)) << c.name;

    // A malformed private key gives an empty result from signing rather than a signature.
    EXPECT_FALSE(SignInfoFile(text, "not a key"));
    // Deriving a public key from the same malformed input also gives an empty result.
    EXPECT_FALSE(PublicKeyHex("not a key"));
}

TEST_F(SignedInfoTest, OnlyUtf8TextEndingInItsOnlySignatureLineIsSigned) {
    // The signature line is recovered the same way as in the previous test, for use as an extra
    // line below.
    std::string signedText = SignInfoFile(text, key).value();
    std::string signatureLine = signedText.substr(text.size());
    // SignedPart returns exactly the bytes in front of the signature line, which are what the
    // signature covers.
    EXPECT_EQ(SignedPart(signedText), text);
    // With the UTF-8 byte-order mark in front, the mark stays part of the signed bytes rather than
    // being stripped.
    EXPECT_EQ(SignedPart("\xEF\xBB\xBF" + signedText), "\xEF\xBB\xBF" + text);
    // Puts a zero byte after each ASCII char, the little-endian UTF-16 form of the same text.
    std::string utf16;
    for (char c : signedText)
        utf16 += std::string{c, '\0'};
    // SignedPart refuses each of these, so other encodings, a duplicated signature or an absent
    // one never reach verification.
    struct Case {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"UTF-16 with its mark", "\xFF\xFE" + utf16},
        {"UTF-16 without a mark", utf16},
        {"big-endian mark", "\xFE\xFF" + signedText},
        {"code page 936", "#message={\xC4\xE3\xBA\xC3}\r\n" + signedText},
        {"a second signature line", signatureLine + signedText},
        {"no signature line", text},
    };
    // An empty result means nothing is treated as signed.
    for (const auto& c : refused)
        EXPECT_FALSE(SignedPart(c.bytes)) << c.name;
    // The signing tool refuses what the client would not trust.
    for (const std::string& bytes : {"\xFF\xFE" + utf16, signatureLine + text}) {
        // SigningProblem gives a non-empty explanation for these inputs, and the signer then
        // produces nothing.
        EXPECT_NE(SigningProblem(bytes), "");
        EXPECT_FALSE(SignInfoFile(bytes, key));
    }
    // An empty explanation means no problem; text that is already signed passes, because signing
    // again replaces its line.
    EXPECT_EQ(SigningProblem(signedText), "");
}

TEST_F(SignedInfoTest, ReadingChecksTheSignatureThenTheReleaseThenItsFreshness) {
    // A fixed clock makes the boundary cases exact: a whole-day expiry and one within the hour.
    QDateTime now(QDate(2027, 3, 1), QTime(12, 0), Qt::UTC);
    // The extra lines go in before signing, so they lie inside the signed part.
    auto signedWith = [&](const std::string& extra) {
        return SignInfoFile(text + extra, key).value();
    };
    // Order of checks: signature first, then release rules, then freshness. A signed file needs an
    // expiry, while an unsigned file is acceptable only when no key is configured.
    struct Case {
        const char* name;
        std::string bytes;
        bool withKey;
        TInfoTrust trust;
    } cases[] = {
        {"signed without an expiry", signedWith(""), true, TInfoTrust::Refused},
        {"unsigned, no key", text, false, TInfoTrust::Unsigned},
        {"unsigned, with a key", text, true, TInfoTrust::Refused},
        {"expires tomorrow", signedWith("#expires=2027-03-02\r\n"), true, TInfoTrust::Signed},
        {"expired today", signedWith("#expires=2027-03-01\r\n"), true, TInfoTrust::Refused},
        {"expires within the hour", signedWith("#expires=2027-03-01T12:30:00Z\r\n"), true,
         TInfoTrust::Signed},
        {"expired an hour ago, in UTC+2", signedWith("#expires=2027-03-01T13:00:00+02:00\r\n"),
         true, TInfoTrust::Refused},
        {"an unreadable expiry", signedWith("#expires=soon\r\n"), true, TInfoTrust::Refused},
        {"a local file, no key", "#url=file:///etc/passwd\r\n", false, TInfoTrust::Refused},
    };
    // A bare date expires at the start of that day, so on that same day at noon it is already
    // refused. Likewise 13:00 at +02:00 is 11:00 UTC, an hour before the clock.
    for (const auto& c : cases) {
        // An empty public key stands for a build without a key, the only case where Unsigned can
        // come back.
        TCheckedInfo checked = ReadInfoFile(c.bytes, c.withKey ? publicKey : "", now);
        EXPECT_EQ(checked.trust, c.trust) << c.name;
        // Refused results carry no files, so a caller cannot act on an untrusted file's URLs;
        // accepted ones carry the release's files.
        EXPECT_EQ(checked.info.files.empty(), c.trust == TInfoTrust::Refused) << c.name;
    }
    // Only what the signature covers is read.
    EXPECT_EQ(ReadInfoFile(signedWith("#expires=2027-03-02\r\n"), publicKey, now).info.files,
              (std::vector<TReleaseFile>{{"http://h/a", kAbcSha256}}));
}

TEST_F(SignedInfoTest, WhatMakesAReleaseTrustworthy) {
    // A distant expiry is added to the fixture text, so only the signature, checksum and URL rules
    // decide these cases.
    text += "#expires=2099-12-31\r\n";
    // Has no checksum line: accepted unsigned, refused once signed, because a signed release must
    // give every file's checksum.
    std::string unchecked = "#version=2012070201\r\n#url=http://h/a\r\n#expires=2099-12-31\r\n";
    // A redirect to a page downloads nothing, and signed it is accepted without any checksum.
    std::string redirect =
        "#version=2012070201\r\n#method=2\r\n#url=https://h/page.htm\r\n"
        "#expires=2099-12-31\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool withKey;
        bool trusted;
    } cases[] = {
        {"unsigned, no key", unchecked, false, true},
        {"unsigned, with a key", text, true, false},
        {"signed, with a key", SignInfoFile(text, key).value(), true, true},
        {"signed, a file without checksum", SignInfoFile(unchecked, key).value(), true, false},
        {"signed, redirect to a page", SignInfoFile(redirect, key).value(), true, true},
        {"a local file", "#url=file:///etc/passwd\r\n", false, false},
        {"another scheme", "#url=ftp://h/a\r\n", false, false},
        {"without a scheme", "#url=h/a\r\n", false, true},
        {"scheme in capitals", "#url=HTTPS://h/a\r\n", false, true},
        {"a malformed checksum", unchecked + "#sha256=12ab\r\n", false, false},
    };
    // Trusted here means anything other than Refused, so Unsigned counts. The real clock is enough
    // because every expiry lies far ahead.
    for (const auto& c : cases)
        EXPECT_EQ(ReadInfoFile(c.bytes, c.withKey ? publicKey : "", QDateTime::currentDateTimeUtc())
                          .trust != TInfoTrust::Refused,
                  c.trusted)
            << c.name;
}

TEST(PublicKey, OnlyPointsOfTheCurveOutsideTheSmallOrderOnesAreUsable) {
    // 62 'f' digits, used to build encodings whose first and last bytes are chosen by hand.
    const std::string ones(62, 'f');
    // Lower- and upper-case hex are both usable. Encodings that are too short, not hex, outside
    // the curve, out of range or of small order are refused.
    struct Case {
        const char* name;
        std::string hex;
        bool usable;
    } cases[] = {
        {"a fresh key", PublicKeyHex(GenerateSigningKey()).value(), true},
        {"a published key", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
         true},
        {"capitals", "D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A", true},
        {"all zeros", std::string(64, '0'), false},
        {"zeros, x negative", std::string(62, '0') + "80", false},
        {"the neutral point", "01" + std::string(62, '0'), false},
        {"order two", "ec" + ones.substr(0, 60) + "7f", false},
        {"order eight", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", false},
        {"order eight, x negative",
         "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", false},
        {"y not below p", "ed" + ones.substr(0, 60) + "7f", false},
        {"no x for this y", "02" + std::string(62, '0'), false},
        {"too short", std::string(62, '1'), false},
        {"not hex", "g" + std::string(63, '1'), false},
        {"empty", "", false},
    };
    // The case name identifies which encoding was misjudged.
    for (const auto& c : cases)
        EXPECT_EQ(IsUsablePublicKey(c.hex), c.usable) << c.name;
}

TEST(Sha256, OfBytesAndFiles) {
    TempDir temp;
    WriteFileBytes(temp.path() / "abc", "abc");
    EXPECT_EQ(Sha256Hex("abc"), kAbcSha256);
    EXPECT_EQ(Sha256OfFile(temp.path() / "abc"), kAbcSha256);
    // A missing file gives an empty result, not the digest of nothing.
    EXPECT_FALSE(Sha256OfFile(temp.path() / "absent"));
    // Upper-case hex passes, so the check ignores case.
    EXPECT_TRUE(IsSha256Hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    // 63 digits are refused, so the length must be exactly 64.
    EXPECT_FALSE(IsSha256Hex(kAbcSha256.substr(1)));
}

TEST(CommitDownload, OnlyACheckedFileGetsItsInstallableName) {
    TempDir temp;
    // The .uPART name is the download in progress; .uTMP is the name a complete, checked file gets
    // for the installer.
    fs::path part = temp.path() / "client.uPART";
    fs::path final = temp.path() / "client.uTMP";
    struct Case {
        std::string expected;
        TCommitResult result;
    } cases[] = {
        {kAbcSha256, TCommitResult::Committed},
        {"", TCommitResult::Committed},  // no checksum given
        {Sha256Hex("abd"), TCommitResult::Mismatch},
    };
    // `final` is removed before each case, so its existence afterwards reflects only this commit.
    for (const auto& c : cases) {
        fs::remove(final);
        WriteFileBytes(part, "abc");
        // An empty expected checksum skips the comparison and commits the file as it is.
        EXPECT_EQ(CommitDownload(part, final, c.expected), c.result) << c.expected;
        // The part file is consumed whether or not the checksum matched, so a bad download never
        // lingers.
        EXPECT_FALSE(fs::exists(part));
        // Only a commit leaves the installable file; a mismatch leaves neither name.
        EXPECT_EQ(fs::exists(final), c.result == TCommitResult::Committed);
    }
    // The loop has already consumed `part`, and moving a file that is not there reports Failed,
    // which is distinct from Mismatch.
    EXPECT_EQ(CommitDownload(part, final, ""), TCommitResult::Failed);  // nothing downloaded
}

// The operator's tool: a key, a signed file the client accepts, checksums to put in it.
TEST(SignInfoTool, SignsWhatTheClientVerifies) {
    TempDir temp;
    // TALVORO_BIN_DIR comes from the build and names the folder of built programs.
    std::string tool = std::string(TALVORO_BIN_DIR) + "/talvoro-signinfo";
    fs::path key = temp.path() / "key.pem";
    fs::path info = temp.path() / "update.inf";
    fs::path out = temp.path() / "out";
    const std::string release = "#version=2\r\n#url=http://h/abc\r\n#sha256=" + kAbcSha256 + "\r\n";
    WriteFileBytes(info, release);
    WriteFileBytes(temp.path() / "abc", "abc");
    // Runs the tool through the shell with stdout and stderr both sent to `out`. WEXITSTATUS turns
    // std::system's wait status into the tool's exit code.
    auto run = [&](const std::string& args) {
        return WEXITSTATUS(
            std::system((tool + " " + args + " > " + out.string() + " 2>&1").c_str()));
    };
    ASSERT_EQ(run("keygen " + key.string()), 0);
    // keygen prints the public key hex first; its first 64 chars are the key.
    std::string publicKey = ReadFileBytes(out).substr(0, 64);
    // The private key file is readable and writable by its owner only.
    EXPECT_EQ(fs::status(key).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(run("keygen " + key.string()), 0);  // never overwrites a key
    // Signing rewrites the info file in place.
    ASSERT_EQ(run("sign " + key.string() + " " + info.string()), 0);
    EXPECT_TRUE(VerifyInfoSignature(ReadFileBytes(info), publicKey));
    // Signed without an expiry of its own, the file is good for a few days.
    auto now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(ReadInfoFile(ReadFileBytes(info), publicKey, now).trust, TInfoTrust::Signed);
    // After kDefaultValidDays the expiry the tool added has passed, so a file signed without its
    // own expiry is refused from then on.
    EXPECT_EQ(ReadInfoFile(ReadFileBytes(info), publicKey, now.addDays(kDefaultValidDays)).trust,
              TInfoTrust::Refused);
    EXPECT_EQ(run("verify " + publicKey + " " + info.string()), 0);
    // A key of 64 zeros is refused as small order and exits 1, the code for a file that does not
    // verify.
    EXPECT_EQ(run("verify " + std::string(64, '0') + " " + info.string()), 1);  // small order
    // Ten bytes with an explicit length, because the text holds zero bytes that would end a C
    // string early.
    WriteFileBytes(temp.path() / "utf16.inf", std::string("\xFF\xFE#\0v\0=\0"
                                                          "2\0",
                                                          10));
    // Exit 1 with a message: UTF-16 input is refused before signing.
    EXPECT_EQ(run("sign " + key.string() + " " + (temp.path() / "utf16.inf").string()), 1);
    // The message names UTF-8 as the encoding the tool requires.
    EXPECT_NE(ReadFileBytes(out).find("UTF-8"), std::string::npos);
    EXPECT_EQ(run("sha256 " + (temp.path() / "abc").string()), 0);
    // sha256 prints the hex digest first, which is what an operator puts into a #sha256 line.
    EXPECT_EQ(ReadFileBytes(out).substr(0, 64), kAbcSha256);
    // Usage errors exit 2, distinct from 1 for refused input.
    for (const char* args : {"", "--no-such-option", "sign only-one-argument"})
        EXPECT_EQ(run(args), 2) << args;

    // What the client would refuse is not signed.
    struct Case {
        const char* name;
        std::string text;
        const char* said;
    } refused[] = {
        {"a URL without its checksum", release + "#url0=http://h/b\r\n", "has no checksum"},
        {"an unreadable expiry", release + "#expires=soon\r\n", "not a date"},
        {"an expiry that has passed", release + "#expires=2020-01-01\r\n", "has passed"},
    };
    for (const auto& c : refused) {
        WriteFileBytes(info, c.text);
        // Each refusal exits 1.
        EXPECT_EQ(run("sign " + key.string() + " " + info.string()), 1) << c.name;
        // The output names the reason; on failure the whole output is shown.
        EXPECT_NE(ReadFileBytes(out).find(c.said), std::string::npos) << ReadFileBytes(out);
        // A refused file is left byte for byte as it was.
        EXPECT_EQ(ReadFileBytes(info), c.text) << c.name;
    }
}

}  // namespace
}  // namespace talvoro
