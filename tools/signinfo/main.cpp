// The operator's tool for signed releases: makes the signing key, signs the update information
// file and prints the checksums that go into it.
//   talvoro-signinfo keygen KEY            new private key in KEY; prints the public key
//   talvoro-signinfo pubkey KEY            prints the public key of KEY
//   talvoro-signinfo sign KEY INFO         signs INFO in place (UTF-8 or ASCII text only), after
//                                          the checks the client makes; INFO without
//                                          "#expires=" gets one a few days ahead
//   talvoro-signinfo verify PUBKEY INFO    whether INFO carries a valid signature
//   talvoro-signinfo sha256 FILE...        prints each file's checksum
// The public key is what the client is built with (TALVORO_UPDATE_PUBLIC_KEY).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "upgrade/public_key.h"
#include "upgrade/update_integrity.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: talvoro-signinfo keygen KEY | pubkey KEY | sign KEY INFO | verify PUBKEY INFO |"
    " sha256 FILE...\n";

int Usage() {
    std::cerr << kUsage;
    return 2;
}

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int Fail(const std::string& message) {
    std::cerr << "talvoro-signinfo: " << message << "\n";
    return 1;
}

// Writes `content` to a new file `path` readable by its owner only; never overwrites.
bool WriteNewPrivateFile(const fs::path& path, const std::string& content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(fd) == 0 && ok;
}

// Replaces `path` with `content` in one step, so a reader never sees half a file.
bool ReplaceFile(const fs::path& path, const std::string& content) {
    fs::path temp = path.string() + ".signing";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    return !ec;
}

int KeyGen(const fs::path& keyFile) {
    std::string pem = talvoro::GenerateSigningKey();
    if (pem.empty() || !WriteNewPrivateFile(keyFile, pem))
        return Fail("cannot write a new key to " + keyFile.string());
    std::cout << *talvoro::PublicKeyHex(pem) << "\n";
    return 0;
}

int PubKey(const fs::path& keyFile) {
    auto pem = ReadFile(keyFile);
    auto key = pem ? talvoro::PublicKeyHex(*pem) : std::nullopt;
    if (!key) return Fail(keyFile.string() + " is not an Ed25519 private key");
    std::cout << *key << "\n";
    return 0;
}

// `info` without its signature line, with an "#expires=" line added at its end when it has
// none: a signed file that never expires would be good for replaying forever.
std::string WithExpiry(const std::string& info, const QDateTime& nowUtc) {
    std::string text(talvoro::SignedPart(info).value_or(info));
    if (!talvoro::ParseUpdateInfo(talvoro::DecodeInfoText(text)).expires.empty()) return text;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    std::string expires = talvoro::DefaultExpiry(nowUtc);
    std::cerr << "talvoro-signinfo: no #expires given; the file expires at " << expires << "\n";
    return text + "#expires=" + expires + "\r\n";
}

int Sign(const fs::path& keyFile, const fs::path& infoFile) {
    auto pem = ReadFile(keyFile);
    auto info = ReadFile(infoFile);
    if (!info) return Fail("cannot read " + infoFile.string());
    std::string problem = talvoro::SigningProblem(*info);
    if (!problem.empty()) return Fail(infoFile.string() + " cannot be signed: " + problem);
    QDateTime now = QDateTime::currentDateTimeUtc();
    std::string text = WithExpiry(*info, now);
    // The file is refused here for what the client would refuse it for.
    problem =
        talvoro::SignedReleaseProblem(talvoro::ParseUpdateInfo(talvoro::DecodeInfoText(text)), now);
    if (!problem.empty()) return Fail(infoFile.string() + " cannot be signed: " + problem);
    auto signedInfo = pem ? talvoro::SignInfoFile(text, *pem) : std::nullopt;
    if (!signedInfo) return Fail(keyFile.string() + " is not an Ed25519 private key");
    if (!ReplaceFile(infoFile, *signedInfo)) return Fail("cannot write " + infoFile.string());
    return 0;
}

int Verify(const std::string& publicKey, const fs::path& infoFile) {
    auto info = ReadFile(infoFile);
    if (!info) return Fail("cannot read " + infoFile.string());
    if (!talvoro::IsUsablePublicKey(publicKey))
        return Fail(publicKey + " is not a usable Ed25519 public key");
    if (!talvoro::VerifyInfoSignature(*info, publicKey)) return Fail("signature not valid");
    std::cout << "signature valid\n";
    return 0;
}

int Sha256(const std::vector<std::string>& files) {
    int status = 0;
    for (const auto& file : files) {
        auto digest = talvoro::Sha256OfFile(file);
        if (digest)
            std::cout << *digest << "  " << file << "\n";
        else
            status = Fail("cannot read " + file);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string& command = args[0];
    if (command == "--help" && args.size() == 1) {
        std::cout << kUsage;
        return 0;
    }
    if (command == "keygen" && args.size() == 2) return KeyGen(args[1]);
    if (command == "pubkey" && args.size() == 2) return PubKey(args[1]);
    if (command == "sign" && args.size() == 3) return Sign(args[1], args[2]);
    if (command == "verify" && args.size() == 3) return Verify(args[1], args[2]);
    if (command == "sha256" && args.size() >= 2) return Sha256({args.begin() + 1, args.end()});
    return Usage();
}
