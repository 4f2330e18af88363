#pragma once

#include <QProcess>
#include <string>

#include "support/temp_dir.h"

namespace talvoro::test {

// A session bus of the test's own and a GNOME Keyring daemon served on it from a folder of
// the test: with its login keyring unlocked, or with no keyring at all, as on a desktop
// where none was ever set up. The bus starts nothing on demand except, when a display is
// given, the keyring's prompt window on that display.
class PrivateKeyring {
  public:
    enum class Start { kUnlocked, kBlank };

    explicit PrivateKeyring(Start start, const std::string& display = "");
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Points this process at the bus and waits for the keyring to answer there. A process
    // keeps its first working bus connection: one keyring per process.
    bool Use();

    // Whether dbus-daemon and gnome-keyring-daemon are installed.
    static bool Installed();

  private:
    TempDir dir_;
    QProcess bus_;
    QProcess keyring_;
    std::string address_;
};

// An Xvfb server of the test's own, for windows that other programs show.
class PrivateDisplay {
  public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N", or "" when Xvfb did not start.
    const std::string& name() const { return name_; }

  private:
    QProcess server_;
    std::string name_;
};

}  // namespace talvoro::test
