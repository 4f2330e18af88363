#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

// A name server that never answers, on a network of the caller's own.
namespace talvoro::test {

// This thread, and the threads it starts from now on, on a network of their own with only
// loopback up, resolving names through resolvConf (bound over /etc/resolv.conf in a mount
// namespace of their own). False without the rights for it (root).
bool EnterPrivateNetwork(const std::filesystem::path& resolvConf);

// Listens on 127.0.0.1:53, notes every query and never answers. A query seen twice from
// the same socket is a resolver that gave up waiting once and asked again.
class SilentDns {
  public:
    SilentDns();
    ~SilentDns();
    SilentDns(const SilentDns&) = delete;
    SilentDns& operator=(const SilentDns&) = delete;

    bool listening() const { return listening_; }
    // Waits for the first query.
    bool WaitForQuery();
    bool Retried() const;

  private:
    void Serve();

    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::set<std::pair<int, int>> queries_;  // source port, query id
    bool retried_ = false;
    std::thread thread_;
};

}  // namespace talvoro::test
