// talvoro-platformd: the local account platform. Answers the client's platform messages on
// 127.0.0.1 from the state in one SQLite file, until SIGINT or SIGTERM.
#include <httplib.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/operator.h"
#include "platform_options.h"
#include "platform_server.h"
#include "platform_service.h"
#include "platform_store.h"
#include "request_log.h"
#include "tls_certificates.h"

namespace {

using namespace talvoro::platformd;

// Blocks SIGINT and SIGTERM in every thread and stops the server from one thread that waits
// for them: a signal handler may not call into the server.
std::thread StopOnSignal(httplib::Server& server) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return std::thread([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
}

bool ServesTls(const PlatformOptions& options) {
    return options.tlsSelfSigned || !options.tlsCert.empty();
}

// A plain HTTP server, or an HTTPS one with the given or a self-made certificate; null with
// a message on standard error when the certificate cannot be used.
std::unique_ptr<httplib::Server> MakeServer(const PlatformOptions& options) {
    if (!ServesTls(options)) return std::make_unique<httplib::Server>();
    TlsFiles files{{}, options.tlsCert, options.tlsKey};
    if (options.tlsSelfSigned) {
        std::string error;
        const auto made = SelfSignedTlsFiles(
            std::filesystem::absolute(options.database).parent_path() / "tls", error);
        if (!made) {
            std::cerr << "talvoro-platformd: " << error << "\n";
            return nullptr;
        }
        files = *made;
        std::cout << "talvoro-platformd CA certificate " << files.ca.string() << std::endl;
    }
    auto server = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
    if (server->is_valid()) return server;
    std::cerr << "talvoro-platformd: cannot use the certificate " << files.cert.string()
              << " with the key " << files.key.string() << "\n";
    return nullptr;
}

// The database holds passwords and card numbers: a folder made for it is the user's alone.
void MakeDatabaseFolder(const std::filesystem::path& database) {
    const auto folder = std::filesystem::absolute(database).parent_path();
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec)) ::chmod(folder.c_str(), 0700);
}

int Run(const PlatformOptions& options) {
    MakeDatabaseFolder(options.database);
    std::unique_ptr<RequestLog> log;
    if (!options.logFile.empty()) {
        log = std::make_unique<RequestLog>(options.logFile);
        if (!log->ok()) {
            std::cerr << "talvoro-platformd: cannot append to " << options.logFile << "\n";
            return 1;
        }
    }

    const auto made = MakeServer(options);
    if (!made) return 1;
    httplib::Server& server = *made;
    ConfigureLimits(server);
    const int port = options.port == 0
                         ? server.bind_to_any_port("127.0.0.1")
                         : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port < 0) {
        std::cerr << "talvoro-platformd: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    Database db(options.database);
    PrepareDatabase(db, talvoro::HotlineNumber());

    const std::string scheme = ServesTls(options) ? "https" : "http";
    const std::string address = scheme + "://127.0.0.1:" + std::to_string(port);
    PlatformService service(
        db, PlatformSettings{
                options.sipServer.empty() ? talvoro::FallbackSipServer() : options.sipServer,
                address + "/pay"});
    InstallRoutes(server, service, log.get());

    std::thread stopper = StopOnSignal(server);
    std::cout << "talvoro-platformd listening on " << address << std::endl;
    const bool clean = server.listen_after_bind();
    if (!clean) server.stop();
    stopper.detach();
    return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "talvoro-platformd: " << error << "\n" << kUsage;
        return 2;
    }
    if (options->help) {
        std::cout << kUsage;
        return 0;
    }
    try {
        return Run(*options);
    } catch (const DbError& failure) {
        std::cerr << "talvoro-platformd: " << failure.what() << "\n";
        return 1;
    }
}
