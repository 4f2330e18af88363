#pragma once

#include <future>
#include <thread>
#include <utility>

namespace sipstack {

// Runs work on a thread of its own that nobody waits for, its result in the future returned:
// a DNS server or a peer that never answers must hold up neither the engine thread nor its
// shutdown. (A future from std::async would wait for the work when destroyed.)
template <class Work>
auto RunDetached(Work work) -> std::future<decltype(work())> {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

}  // namespace sipstack
