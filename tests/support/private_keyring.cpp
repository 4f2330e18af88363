/*
 * Sets up a session bus and keyring daemon confined to a temporary folder: the constructor writes
 * a bus config, starts dbus-daemon, reads the address it prints and starts gnome-keyring-daemon on
 * that bus. Use then points this process at the bus; PrivateDisplay supplies the display a
 * keyring's prompt can use.
 */
#include "support/private_keyring.h"

#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/secret_store.h"

namespace talvoro::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrompter = "/usr/libexec/gcr-prompter";

void Stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
}

}  // namespace

PrivateKeyring::PrivateKeyring(Start start, const std::string& display) {
    const std::string folder = dir_.path().string();
    std::string services;
    // The prompter service file and its servicedir are written only with a display, so without one
    // the bus has nothing to start on demand.
    if (!display.empty()) {
        WriteFileBytes(dir_.path() / "services" / "org.gnome.keyring.SystemPrompter.service",
                       std::string("[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\n"
                                   "Exec=") +
                           kPrompter + "\n");
        services = "<servicedir>" + folder + "/services</servicedir>";
    }
    WriteFileBytes(dir_.path() / "bus.conf",
                   "<busconfig><type>session</type><listen>unix:tmpdir=" + folder + "</listen>" +
                       services +
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                       "</busconfig>");
    // HOME, data and runtime folders all point into the temporary folder, for the bus, the keyring
    // and anything the bus starts.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = QString::fromStdString(folder);
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_RUNTIME_DIR", home);
    if (!display.empty()) environment.insert("DISPLAY", QString::fromStdString(display));
    bus_.setProcessEnvironment(environment);
    // The services the bus starts (the prompter) write their errors where the test's go.
    bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bus_.start("dbus-daemon",
               {"--nofork", "--print-address=1", "--config-file=" + home + "/bus.conf"});
    // No address within 10 s leaves address_ empty: the keyring is never started and Use returns
    // false.
    if (!bus_.waitForReadyRead(10000)) return;
    address_ = bus_.readLine().trimmed().toStdString();

    // The same environment is reused, so the keyring sees the same redirected folders plus the bus
    // address.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(address_));
    keyring_.setProcessEnvironment(environment);
    keyring_.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments{"--foreground", "--components=secrets"};
    // Only kUnlocked passes --unlock and writes to the daemon's input below; either way that input
    // is closed once it has started.
    if (start == Start::kUnlocked) arguments << "--unlock";
    keyring_.start("gnome-keyring-daemon", arguments);
    if (!keyring_.waitForStarted(10000)) return;
    if (start == Start::kUnlocked) {
        keyring_.write("unlock");  // the login keyring's password, up to the end of input
        keyring_.waitForBytesWritten(5000);
    }
    keyring_.closeWriteChannel();
}

// The keyring goes down before the bus it is connected to.
PrivateKeyring::~PrivateKeyring() {
    Stop(keyring_);
    Stop(bus_);
}

bool PrivateKeyring::Use() {
    if (address_.empty()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // Polls every 100 ms for up to 10 s; only whether the lookup reached the keyring matters, not
    // what it found.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (keyring::LookupPassword("probe").reachable) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool PrivateKeyring::Installed() {
    return !QStandardPaths::findExecutable("dbus-daemon").isEmpty() &&
           !QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty();
}

PrivateDisplay::PrivateDisplay() {
    // -noreset: the server would otherwise start over whenever its last client leaves, and the
    // prompter arriving then could find no display.
    server_.start(
        "Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
    // -displayfd 1 makes Xvfb print its display number on stdout, so 99 becomes ":99"; nothing
    // read within 10 s leaves the name empty.
    if (server_.waitForReadyRead(10000)) name_ = ":" + server_.readLine().trimmed().toStdString();
}

PrivateDisplay::~PrivateDisplay() {
    Stop(server_);
}

}  // namespace talvoro::test
