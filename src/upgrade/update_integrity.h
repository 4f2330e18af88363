#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "upgrade/update_info.h"

// What makes a release trustworthy: SHA-256 checksums of its files and an Ed25519 signature of
// the information file, made by the operator's private key and checked against the public key
// built into the program. The cryptography is libcrypto's, opened on first use; when it is
// missing, digests come out empty or absent and no signature is valid.
//
// The signature is a line "#sig=" followed by 128 hex digits (64 bytes) anywhere in the
// information file. It covers the file's bytes exactly as served with that line, line end
// included, taken out.
namespace talvoro {

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// SHA-256 of the file's content as 64 lower-case hex digits; nullopt when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file);

// Whether `text` is 64 hex digits (either case).
bool IsSha256Hex(std::string_view text);

// Whether `fileBytes` carries exactly one signature line and it is a valid signature by the
// holder of `publicKeyHex` (32 bytes as 64 hex digits).
bool VerifyInfoSignature(std::string_view fileBytes, std::string_view publicKeyHex);

// Whether the information file may be acted on. Every queued URL must be http or https
// (a URL without a scheme is fetched over http) and every checksum given must be well formed.
// With a public key, the file must also carry a valid signature and every file of a release
// that is downloaded must have its checksum. Without one, signatures are not looked at.
bool IsTrustworthyRelease(std::string_view fileBytes, const TUpdateInfo& info,
                          std::string_view publicKeyHex);

// A new Ed25519 private key in PEM form.
std::string GenerateSigningKey();

// The public key of `privateKeyPem` as 64 hex digits; nullopt when the text is not an Ed25519
// private key.
std::optional<std::string> PublicKeyHex(std::string_view privateKeyPem);

// `fileBytes` with any signature line taken out and a fresh one added at the end; nullopt when
// `privateKeyPem` is not an Ed25519 private key.
std::optional<std::string> SignInfoFile(std::string_view fileBytes, std::string_view privateKeyPem);

enum class TCommitResult { Committed, Mismatch, Failed };

// Makes a finished download installable: flushes `part` to disk, checks its SHA-256 against
// `expectedSha256` (when not empty) and only then renames it to `final`. A file that does not
// match is deleted; `final` is never left half-written.
TCommitResult CommitDownload(const std::filesystem::path& part, const std::filesystem::path& final,
                             std::string_view expectedSha256);

}  // namespace talvoro
