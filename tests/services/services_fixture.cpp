/*
 * Gives each services test its own local platform process on a fresh database, writing every
 * request to a log file. It resets the global ClientState to the demo account in Simplified
 * Chinese and routes the shared platform client to that process. Message boxes are recorded.
 * TearDown undoes these global hooks so nothing carries into the next test. Store opens the
 * platform's database lazily, so a test can change what the account holds while the platform runs.
 * Logged and Requests reread the request log on each call.
 */
#include "services_fixture.h"

#include <fstream>

#include "protocol/client_state.h"
#include "shell/language.h"

namespace talvoro::test {

void ServicesFixture::SetUp() {
    platform_ = std::make_unique<PlatformProcess>(
        dir_.path() / "platform.db",
        QStringList{"--log", QString::fromStdString((dir_.path() / "requests.log").string())});
    ASSERT_TRUE(platform_->listening());
    // ClientState is global; resetting it first drops whatever a previous test left there.
    ClientState = ClientStateRecord();
    ClientState.language = "简体中文";
    ClientState.account = "80000001";
    ClientState.password = "123456";
    OpenLanguageFile(ClientState.language);
    // Requests to the local platform may take up to 20 seconds.
    client_ = std::make_unique<PlatformClient>(platform_->url(), std::chrono::seconds(20));
    UsePlatformClient(client_.get());
    boxes_ = std::make_unique<MessageBoxRecorder>();
}

void ServicesFixture::TearDown() {
    boxes_.reset();
    store_.reset();
    // The global client is unhooked before the client is freed, so it never points at a freed
    // object.
    UsePlatformClient(nullptr);
    client_.reset();
    ClientState = ClientStateRecord();
}

platformd::Database& ServicesFixture::Store() {
    // Opened on first use only, against the database file the running platform created.
    if (!store_)
        store_ = std::make_unique<platformd::Database>((dir_.path() / "platform.db").string());
    return *store_;
}

std::vector<std::string> ServicesFixture::Logged(int command) const {
    // The trailing comma keeps command 3 from matching command 31: "\"command\":3," is not found
    // in "\"command\":31,".
    const std::string marker = "\"command\":" + std::to_string(command) + ",";
    std::vector<std::string> lines;
    std::ifstream log(dir_.path() / "requests.log");
    for (std::string line; std::getline(log, line);)
        if (line.find(marker) != std::string::npos) lines.push_back(line);
    return lines;
}

int ServicesFixture::Requests(int command) const {
    return static_cast<int>(Logged(command).size());
}

QStringList ServicesFixture::Shown() const {
    QStringList texts;
    for (const auto& request : boxes_->shown())
        texts << request.text;
    return texts;
}

}  // namespace talvoro::test
