#pragma once

#include <QDateTime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "upgrade/helper/file_digest.h"
#include "upgrade/update_info.h"

// What makes a release trustworthy: SHA-256 checksums of its files and an Ed25519 signature of
// the information file, made by the operator's private key and checked against the public key
// built into the program. The cryptography is libcrypto's, opened on first use; when it is
// missing, digests come out empty or absent and no signature is valid.
//
// The signature is the last line of the information file: "#sig=" followed by 128 hex digits
// (64 bytes) and an optional line end. It covers every byte before it. A signed file is ASCII
// or UTF-8 text (a UTF-8 byte-order mark aside) without NUL bytes, and carries no other
// signature line.
namespace talvoro {

// Whether `text` is 64 hex digits (either case).
bool IsSha256Hex(std::string_view text);

// Whether `bytes` is text a signature may cover: UTF-8 (so ASCII too) without NUL bytes, with
// no byte-order mark but UTF-8's.
bool IsSignableText(std::string_view bytes);

// Why `fileBytes` cannot be signed (not signable text, or a signature line other than its last
// line); empty when it can.
std::string SigningProblem(std::string_view fileBytes);

// The bytes a signed file's signature covers: all before its last line, which is its only
// signature line; nullopt when the file is not laid out so or is not ASCII or UTF-8 text.
std::optional<std::string_view> SignedPart(std::string_view fileBytes);

// Whether `fileBytes` is a signed file as above and its signature is valid by the holder of
// `publicKeyHex` (32 bytes as 64 hex digits), a usable Ed25519 public key.
bool VerifyInfoSignature(std::string_view fileBytes, std::string_view publicKeyHex);

// Why the release of a signed information file may not be acted on at `nowUtc`; empty when it
// may. Every queued URL must be http or https (a URL without a scheme is fetched over http),
// every checksum well formed, every file of a release that is downloaded must have its
// checksum, and "#expires=" must name a moment still to come: a date (yyyy-mm-dd, from its
// start) or a date and time (ISO 8601, UTC unless it names an offset). A signed file without
// "#expires=" is refused: it could be replayed for ever.
std::string SignedReleaseProblem(const TUpdateInfo& info, const QDateTime& nowUtc);

// How long a file signed without an "#expires=" of its own stays good, and that moment from
// `nowUtc` as an "#expires=" value.
inline constexpr int kDefaultValidDays = 3;
std::string DefaultExpiry(const QDateTime& nowUtc);

// How far an information file can be trusted.
enum class TInfoTrust {
    Signed,     // its signature by the built-in key is valid and it is fresh
    Unsigned,   // no key is built in; only its form was checked
    Refused,    // it fails a check: it was forged, altered, is stale or malformed
    Unchecked,  // a key is built in but libcrypto is missing: nothing could be checked
};

struct TCheckedInfo {
    TInfoTrust trust = TInfoTrust::Refused;
    TUpdateInfo info;  // empty when refused
};

// Reads an information file as served. With a public key, the signature is checked before
// anything else is read, and only the signed part is parsed; the release must then have no
// SignedReleaseProblem at `nowUtc`. Without one, signatures are not looked at, and only the
// URLs and checksums are checked.
TCheckedInfo ReadInfoFile(std::string_view fileBytes, std::string_view publicKeyHex,
                          const QDateTime& nowUtc);

// A new Ed25519 private key in PEM form.
std::string GenerateSigningKey();

// The public key of `privateKeyPem` as 64 hex digits; nullopt when the text is not an Ed25519
// private key.
std::optional<std::string> PublicKeyHex(std::string_view privateKeyPem);

// `fileBytes` with a fresh signature line in place of its last one, or added at the end;
// nullopt when the file has a SigningProblem or `privateKeyPem` is not an Ed25519 private key.
std::optional<std::string> SignInfoFile(std::string_view fileBytes, std::string_view privateKeyPem);

enum class TCommitResult { Committed, Mismatch, Failed };

// Makes a finished download installable: flushes `part` to disk, checks its SHA-256 against
// `expectedSha256` (when not empty) and only then renames it to `final`. A file that does not
// match is deleted; `final` is never left half-written.
TCommitResult CommitDownload(const std::filesystem::path& part, const std::filesystem::path& final,
                             std::string_view expectedSha256);

}  // namespace talvoro
