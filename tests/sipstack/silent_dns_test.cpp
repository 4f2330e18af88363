// The engine while a name it needs never resolves: a DNS server that takes every query and
// answers none, in a network and mount namespace of the test's own whose resolv.conf names
// it. The calls a window makes must come back while the lookup still waits.
#include <arpa/inet.h>
#include <linux/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "support/sip_support.h"
#include "support/temp_dir.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;

constexpr const char* kServerName = "sip.example.test";

// This thread, and the threads it starts from now on, on a network of their own with only
// loopback up, resolving names through resolvConf. False without the rights for it.
bool EnterPrivateNetwork(const std::filesystem::path& resolvConf) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return false;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    const bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    close(fd);
    return up;
}

// Listens on 127.0.0.1:53, notes every query and never answers. A query seen twice from
// the same socket is a resolver that gave up waiting once and asked again.
class SilentDns {
  public:
    SilentDns() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (listening_) thread_ = std::thread([this] { Serve(); });
    }
    ~SilentDns() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }

    bool listening() const { return listening_; }

    bool WaitForQuery() {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, test::kSipWait, [this] { return !queries_.empty(); });
    }
    bool Retried() const {
        std::lock_guard lock(mutex_);
        return retried_;
    }

  private:
    void Serve() {
        pollfd wait{fd_, POLLIN, 0};
        while (!stop_) {
            if (poll(&wait, 1, 50) <= 0) continue;
            unsigned char packet[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size = recvfrom(fd_, packet, sizeof packet, 0,
                                          reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 2) continue;
            const std::pair<int, int> query{ntohs(from.sin_port), packet[0] << 8 | packet[1]};
            std::lock_guard lock(mutex_);
            retried_ = retried_ || !queries_.insert(query).second;
            arrived_.notify_all();
        }
    }

    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<std::pair<int, int>> queries_;  // source port, query id
    bool retried_ = false;
    std::thread thread_;
};

TEST(SilentDnsTest, WindowCallsAnswerWhileTheServersNameIsLookedUp) {
    test::TempDir dir;
    // The first try waits 5 s, then each resolver asks again.
    test::WriteFileBytes(dir.path() / "resolv.conf",
                         "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
    if (!EnterPrivateNetwork(dir.path() / "resolv.conf"))
        GTEST_SKIP() << "no network and mount namespaces (needs root)";
    SilentDns dns;
    ASSERT_TRUE(dns.listening());

    SipEngine engine;
    test::SipEventLog events(engine);
    ASSERT_TRUE(engine.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine.LoadError();
    engine.sip_init("sipphone", 0, 11);
    const std::string server = std::string(kServerName) + ":5060";
    engine.sip_register("1001", "secret", server, 3600);
    ASSERT_TRUE(dns.WaitForQuery());

    // What the settings dialog and the call page ask while the name is looked up.
    engine.sip_get_sound_devices();
    engine.sip_set_sound_devices("", "", "");
    const int call = engine.sip_call("1001", "88880001", server);
    EXPECT_FALSE(dns.Retried()) << "the window's calls waited for the name lookup";
    EXPECT_GE(call, 0);
}

}  // namespace
}  // namespace talvoro
