/*
 * Watches a device folder with inotify on one non-blocking descriptor that carries two watches:
 * one on the folder for entries made, removed or moved, and one on its parent for the folder being
 * made again. Changed drains the queued events and, when the folder reappears, adds its watch
 * back.
 */
#include "sipstack/sound_card_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace sipstack {

SoundCardWatch::SoundCardWatch(std::string devices) : folder_(std::move(devices)) {
    const std::filesystem::path path(folder_);
    parent_ = path.parent_path().string();
    name_ = path.filename().string();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // The parent tells when the folder is made again after the last card went.
    const bool parentWatched =
        inotify_add_watch(fd_, parent_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) >= 0;
    // The descriptor is kept if either watch was added; with neither, fd_ is closed so Running
    // reports false.
    if (!WatchFolder() && !parentWatched) {
        close(fd_);
        fd_ = -1;
    }
}

SoundCardWatch::~SoundCardWatch() {
    if (fd_ >= 0) close(fd_);
}

bool SoundCardWatch::WatchFolder() {
    folderWatch_ = inotify_add_watch(
        fd_, folder_.c_str(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR);
    return folderWatch_ >= 0;
}

bool SoundCardWatch::Changed() {
    if (fd_ < 0) return false;
    bool changed = false;
    bool folderCame = false;
    alignas(inotify_event) char buffer[4096];
    // IN_NONBLOCK makes read fail once the queue is empty, which ends the loop instead of waiting.
    for (ssize_t length; (length = read(fd_, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->wd == folderWatch_)
                changed = true;
            else if (event->len > 0 && name_ == event->name)
                folderCame = true;
            // The kernel sends IN_IGNORED when the folder's watch goes with the folder; clearing
            // folderWatch_ lets a later reappearance add it again.
            if (event->mask & IN_IGNORED && event->wd == folderWatch_) folderWatch_ = -1;
            at += sizeof(inotify_event) + event->len;
        }
    }
    // A folder made with its first card already inside gives no event for that card.
    if (folderCame && folderWatch_ < 0 && WatchFolder()) changed = true;
    return changed;
}

}  // namespace sipstack
