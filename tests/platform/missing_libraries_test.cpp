// Runs with LD_LIBRARY_PATH at a folder whose libcurl.so.4 and libcrypto.so.3 have no
// functions: whatever needs them fails the way it fails without a network or a valid
// signature, and nothing crashes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdint>
#include <vector>

#include "protocol/platform_client.h"
#include "support/temp_dir.h"
#include "upgrade/http_downloader.h"
#include "upgrade/update_integrity.h"

namespace talvoro {
namespace {

namespace fs = std::filesystem;

// A loopback port that takes connections and never answers: a client that got as far as
// connecting would be noticed here.
class SilentListener {
  public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (::bind(fd_, raw, size) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, raw, &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool Reached() const {
        pollfd waiting{fd_, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

TEST(MissingLibraries, PlatformExchangeFailsAsWithoutConnection) {
    SilentListener platform;
    ASSERT_NE(platform.port(), 0);
    PlatformClient client(platform.Url("/"), std::chrono::seconds(1), std::chrono::seconds(1));
    const std::vector<std::uint8_t> message{1, 2, 3};
    EXPECT_FALSE(client.Post(message));
    EXPECT_FALSE(client.Post(message));  // every post fails alike, none crashes
    EXPECT_FALSE(platform.Reached()) << "libcurl was opened";
}

TEST(MissingLibraries, DownloadFailsAsAnUnreachableHost) {
    SilentListener server;
    ASSERT_NE(server.port(), 0);
    test::TempDir dir;
    THttpDownloader engine;
    engine.URL = server.Url("/setup.exe");
    engine.OutputFileName = (dir.path() / "setup.exe").string();
    std::vector<std::string> events;
    engine.OnDone = [&](const std::string&, const std::string*, int64_t) {
        events.push_back("done");
    };
    engine.OnHostUnreachable = [&] { events.push_back("unreachable"); };
    engine.OnAnyError = [&] { events.push_back("anyerror"); };
    ASSERT_TRUE(engine.Read());
    QDeadlineTimer deadline(10000);
    while (engine.Busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(events, (std::vector<std::string>{"anyerror", "unreachable"}));
    EXPECT_FALSE(fs::exists(engine.OutputFileName));
    EXPECT_FALSE(server.Reached()) << "libcurl was opened";
}

TEST(MissingLibraries, IntegrityIsNeverConfirmedUnchecked) {
    // Signed with a key made for this test; valid wherever libcrypto works.
    const std::string publicKey =
        "bcb556745aa5f74889e109fd042eb35798d52e35026889031a4bd51c5e85671a";
    const std::string abcSha256 =
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string signedInfo =
        "#version=2\r\n#url=http://h/a\r\n#sha256=" + abcSha256 +
        "\r\n#sig=a854f9fce3c5a01262b2e303008b5581e2a36e44658ab56184f20b05e65bceaa15a6ac246d33f078"
        "49e9ac910550391177a18f9f8820ba7bd966af73c31e3606\r\n";
    EXPECT_FALSE(VerifyInfoSignature(signedInfo, publicKey));
    // Told apart from a forged file: the check could not run.
    EXPECT_EQ(ReadInfoFile(signedInfo, publicKey, QDateTime::currentDateTimeUtc()).trust,
              TInfoTrust::Unchecked);
    EXPECT_EQ(Sha256Hex("abc"), "");

    test::TempDir dir;
    const fs::path part = dir.path() / "a.uTMP.part";
    const fs::path final = dir.path() / "a.uTMP";
    test::WriteFileBytes(part, "abc");
    EXPECT_EQ(CommitDownload(part, final, abcSha256), TCommitResult::Failed);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(final));

    EXPECT_EQ(GenerateSigningKey(), "");
    EXPECT_FALSE(SignInfoFile("#version=2\r\n", "any key"));
}

}  // namespace
}  // namespace talvoro
