// The platform over HTTPS: the client against a real talvoro-platformd serving TLS, every
// byte between them recorded by a relay on loopback, and the ways a connection that is not
// the platform's is refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/platform_client.h"
#include "protocol/result_text.h"
#include "support/platform_process.h"
#include "support/temp_dir.h"
#include "tls_certificates.h"

namespace talvoro::test {
namespace {

const std::string kDemo = "80000001";
const std::string kDemoPassword = "123456";
const std::string kCardNumber = "1000000001";
const std::string kCardPassword = "111111";
const std::string kBankCard = "6222000011112222";

// A TCP relay on loopback that passes every connection on to `port` and keeps every byte
// that crosses it, in both directions: what a capture on the loopback interface would see.
class RecordingRelay {
  public:
    explicit RecordingRelay(int port) : target_(port) {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_, any, length) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, any, &length) != 0)
            ADD_FAILURE() << "relay cannot listen";
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~RecordingRelay() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& pipe : pipes_)
            pipe.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::string Recorded() const {
        std::lock_guard lock(mutex_);
        return recorded_;
    }

  private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }
    void Accept() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0 || stopping_) break;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in target = Loopback(target_);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target)) {
                ::close(server);
                ::close(client);
                continue;
            }
            pipes_.emplace_back([this, client, server] { Pass(client, server); });
        }
    }
    // Copies both ways until either side closes.
    void Pass(int client, int server) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        for (bool open = true; open && !stopping_;) {
            if (::poll(fds, 2, 100) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                open = n > 0 && ::write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) == n;
                if (open) {
                    std::lock_guard lock(mutex_);
                    recorded_.append(buffer, static_cast<size_t>(n));
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int target_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> pipes_;
    mutable std::mutex mutex_;
    std::string recorded_;
};

class TlsTest : public testing::Test {
  protected:
    void SetUp() override { ClientState.language = "简体中文"; }
    void TearDown() override {
        UsePlatformClient(nullptr);
        ClientState = ClientStateRecord();
    }
    // Makes the client the operations use: `url` trusting `caFile` besides the system.
    void UseClient(const std::string& url, const std::string& caFile) {
        client_ = std::make_unique<PlatformClient>(url, std::chrono::seconds(10),
                                                   PlatformClient::kDefaultConnectTimeout, caFile);
        UsePlatformClient(client_.get());
    }
    std::string SignIn() {
        std::string a, b, c, d;
        return CmdLogin(kDemo, kDemoPassword, a, b, c, d);
    }

    TempDir dir_;
    std::unique_ptr<PlatformClient> client_;
};

// A sign-in, a recharge by prepaid card and a bank-card payment through the relay: over
// plain HTTP the recording holds the secrets, which shows it would catch them; over HTTPS it
// holds none of their bytes.
TEST_F(TlsTest, SecretsCrossTheWireOnlyEncrypted) {
    const struct {
        const char* name;
        QStringList arguments;
        bool readable;
    } cases[] = {{"http", {}, true}, {"https", {"--tls-self-signed"}, false}};
    for (const auto& c : cases) {
        std::filesystem::create_directories(dir_.path() / c.name);
        PlatformProcess server(dir_.path() / c.name / "platform.db", c.arguments);
        ASSERT_TRUE(server.listening()) << c.name;
        RecordingRelay relay(server.port());
        UseClient(std::string(c.name) + "://127.0.0.1:" + std::to_string(relay.port()),
                  server.caFile());

        EXPECT_EQ(SignIn(), "成功") << c.name;
        EXPECT_EQ(CmdCardRecharge(kDemo, kCardNumber, kCardPassword), "成功") << c.name;
        EXPECT_EQ(CmdCardPayment(kDemo, kBankCard, "", "100", "张三", "110101199001011234",
                                 "13800138000", "1230", "321"),
                  "成功")
            << c.name;
        const std::string recorded = relay.Recorded();
        ASSERT_FALSE(recorded.empty()) << c.name;
        for (const std::string& secret : {kDemoPassword, kCardNumber, kCardPassword, kBankCard})
            EXPECT_EQ(recorded.find(secret) != std::string::npos, c.readable)
                << c.name << ": " << secret;
    }
}

// The payment page an online order names is on the platform's own HTTPS address and pays
// there for a browser that trusts the platform's CA.
TEST_F(TlsTest, OnlinePaymentPageIsServedOverHttps) {
    PlatformProcess server(dir_.path() / "platform.db", {"--tls-self-signed"});
    ASSERT_TRUE(server.listening());
    UseClient(server.url(), server.caFile());
    std::string page, orderId;
    ASSERT_EQ(CmdRechargeOrder(kDemo, "", "", "25", "BANK", page, orderId), "成功");
    EXPECT_EQ(page, server.url() + "/pay");

    httplib::SSLClient browser("127.0.0.1", server.port());
    browser.set_ca_cert_path(server.caFile().c_str());
    browser.enable_server_certificate_verification(true);
    const auto shown = browser.Get(("/pay?orderid=" + orderId).c_str());
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->body.find("25.00"), std::string::npos);
    ASSERT_TRUE(browser.Post("/pay", "orderid=" + orderId, "application/x-www-form-urlencoded"));
    std::string a, b, c, d;
    ASSERT_EQ(CmdLogin(kDemo, kDemoPassword, a, b, c, d), "成功");
}

// Whatever stands in the way of a verified HTTPS exchange, the operation fails as a lost
// connection would, and nothing is tried again over plain HTTP.
TEST_F(TlsTest, UnverifiedConnectionsFailAsTransportFailures) {
    PlatformProcess secure(dir_.path() / "secure" / "platform.db", {"--tls-self-signed"});
    const auto plainLog = dir_.path() / "plain.log";
    std::filesystem::create_directories(dir_.path() / "plain");
    PlatformProcess plain(dir_.path() / "plain" / "platform.db",
                          {"--log", QString::fromStdString(plainLog.string())});
    ASSERT_TRUE(secure.listening() && plain.listening());
    std::string error;
    const auto stranger = platformd::SelfSignedTlsFiles(dir_.path() / "stranger", error);
    ASSERT_TRUE(stranger) << error;

    // An HTTPS server with the trusted certificate that sends every request on to the plain
    // platform.
    const auto tls = platformd::SelfSignedTlsFiles(dir_.path() / "secure" / "tls", error);
    ASSERT_TRUE(tls);
    httplib::SSLServer bouncer(tls->cert.c_str(), tls->key.c_str());
    bouncer.Post("/", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url() + "/");
    });
    const int bouncerPort = bouncer.bind_to_any_port("127.0.0.1");
    // Bound already: connections wait in the queue until it accepts them.
    std::thread serving([&] { bouncer.listen_after_bind(); });

    const std::string https = "https://127.0.0.1:";
    const struct {
        const char* name;
        std::string url, caFile;
    } cases[] = {
        {"CA of another platform", secure.url(), stranger->ca.string()},
        {"no CA for a private certificate", secure.url(), ""},
        {"https to a plain HTTP server", https + std::to_string(plain.port()), plain.caFile()},
        {"redirect to plain HTTP", https + std::to_string(bouncerPort), tls->ca.string()},
    };
    for (const auto& c : cases) {
        UseClient(c.url, c.caFile);
        EXPECT_EQ(SignIn(), ResultText(kTransportFailure)) << c.name;
    }
    bouncer.stop();
    serving.join();
    EXPECT_EQ(ReadFileBytes(plainLog), "");
}

// Certificates already in the folder are used only when they are the user's alone: another
// user's key would let its owner read or forge what the clients send.
TEST_F(TlsTest, UsesKeptCertificatesOnlyFromAFolderOfTheUsersAlone) {
    namespace fs = std::filesystem;
    std::string error;
    const auto made = platformd::SelfSignedTlsFiles(dir_.path() / "made", error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(fs::status(dir_.path() / "made").permissions(), fs::perms::owner_all);
    for (const auto& file : {made->ca, made->cert, made->key})
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << file;
    EXPECT_TRUE(platformd::SelfSignedTlsFiles(dir_.path() / "made", error)) << error;

    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& folder)> spoil;  // the folder to use then
        bool needsRoot;
    } cases[] = {
        {"folder open to others",
         [](const fs::path& folder) {
             ::chmod(folder.c_str(), 0755);
             return folder;
         },
         false},
        {"key readable by others",
         [](const fs::path& folder) {
             ::chmod((folder / "server-key.pem").c_str(), 0644);
             return folder;
         },
         false},
        {"a link to the folder",
         [](const fs::path& folder) {
             const fs::path link = folder.string() + "-link";
             fs::create_symlink(folder, link);
             return link;
         },
         false},
        {"another user's folder",
         [](const fs::path& folder) {
             EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
             return folder;
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        const fs::path folder = dir_.path() / ("case" + std::to_string(n++));
        const auto kept = platformd::SelfSignedTlsFiles(folder, error);
        ASSERT_TRUE(kept) << error;
        const std::string ca = ReadFileBytes(kept->ca);
        error.clear();
        EXPECT_FALSE(platformd::SelfSignedTlsFiles(c.spoil(folder), error));
        EXPECT_NE(error.find("remove it"), std::string::npos) << error;
        EXPECT_EQ(ReadFileBytes(kept->ca), ca);
    }
}

}  // namespace
}  // namespace talvoro::test
