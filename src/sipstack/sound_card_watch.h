#pragma once

#include <string>

// Tells when the system gains or loses a sound card, for when no sound server reports its
// devices: the kernel's device files for the cards (/dev/snd, made when the first card
// appears) come and go with them, and inotify reports that without any polling.
namespace sipstack {

class SoundCardWatch {
  public:
    explicit SoundCardWatch(std::string devices = "/dev/snd");
    ~SoundCardWatch();
    SoundCardWatch(const SoundCardWatch&) = delete;
    SoundCardWatch& operator=(const SoundCardWatch&) = delete;

    // False when inotify is not there; the caller then has to look at the devices itself.
    bool Running() const { return fd_ >= 0; }
    // Whether a card came or went since the last call. Never waits.
    bool Changed();

  private:
    // Watches the folder when it is there; false when it is not.
    bool WatchFolder();

    std::string folder_;
    std::string parent_;
    std::string name_;
    int fd_ = -1;
    int folderWatch_ = -1;
};

}  // namespace sipstack
