#pragma once

#include <QDateTime>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QThread;

namespace talvoro {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

enum TProxyAccessType { atPreconfig, atDirect, atUseProxy };

// Byte range of the request; both 0: the whole body.
struct THttpRange {
    int64_t StartRange = 0;
    int64_t EndRange = 0;
};

// Milliseconds; 0 leaves the engine's own limit (THttpDownloader::PlatformTimeouts).
// ConnectTimeout bounds setting up the connection, SendTimeout the wait for the answer to
// begin once the request is out, ReceiveTimeout every wait for more data.
struct THttpTimeouts {
    int ConnectTimeout = 0;
    int ReceiveTimeout = 0;
    int SendTimeout = 0;
};

// atPreconfig follows the usual proxy environment variables; atDirect uses no proxy;
// atUseProxy goes through ProxyServer:ProxyPort except for the hosts of ProxyBypass
// (separated by ";").
struct THttpProxy {
    TProxyAccessType AccessType = atPreconfig;
    std::string ProxyServer;
    int ProxyPort = 8080;
    std::string ProxyBypass = "127.0.0.1;";
    std::string ProxyUsername;
    std::string ProxyPassword;
};

struct THttpHeaderInfo {
    std::string RawHeadersCRLF;
    std::string ContentType;
    std::string ContentLanguage;
    std::string ContentEncoding;
    std::string Location;
    int64_t ContentLength = 0;  // 0 when the response does not announce it
    QDateTime Date;             // invalid when absent or unreadable
    QDateTime LastModified;
    QDateTime Expires;
};

struct THttpProgress {
    std::string ContentType;
    double TransferRate = 0;        // kilobytes per second
    int PercentDone = 0;            // 0 when the size is unknown
    int64_t EstimatedTimeLeft = 0;  // seconds
    int64_t ElapsedTime = 0;        // whole seconds since the transfer began
    int64_t BytesTransferred = 0;
    int64_t Size = 0;
};

// Progress values after `transferred` of `size` bytes (size 0: unknown) in `elapsedMs`.
THttpProgress ComputeProgress(int64_t transferred, int64_t size, int64_t elapsedMs);

// What the last (or running) transfer has found out so far.
struct THttpResults {
    int HTTPErrorCode = -1;  // HTTP status; -1 until one is known; 200/404 for "file" URLs
    bool HTTPSuccess = false;
    int64_t HTTPFileSize = 0;
    int64_t HTTPBytesTransferred = 0;
    std::string HTTPContentType;
    std::string HTTPRawHeadersCRLF;
    std::string HTTPContentLanguage;
    std::string HTTPContentEncoding;
    std::string HTTPLocation;
    std::string HTTPEffectiveURL;  // the address that answered, after redirects; set with a 401
    QDateTime HTTPDate;
    QDateTime HTTPLastModified;
    QDateTime HTTPExpires;
    std::string HTTPOutputError;  // why the output file could not be created; empty otherwise
    std::string HTTPRefusal;      // why the engine refused the response; empty otherwise
};

// Fetches one URL at a time ("http", "https" or "file") on a worker thread, into memory or
// into a file. Every event runs on the thread that owns the object (the user-interface
// thread), so handlers need no locks; the worker waits for the handlers that answer it
// (headers, credentials) and never for progress, which arrives coalesced: the latest values,
// a few dozen times a second at most, the last ones before the outcome. Events after Abort are
// never delivered.
//
// Redirects are followed between http and https, never from https to http. A body longer
// than MaxBodySize, or longer than the length the response announced, is refused. libcurl is
// opened by the first transfer; without it every transfer fails as an unreachable host.
class THttpDownloader : public QObject {
  public:
    static constexpr int64_t kDefaultMaxBodySize = int64_t(1) << 30;

    explicit THttpDownloader(QObject* parent = nullptr);
    ~THttpDownloader() override;

    std::string URL;             // without "://" the scheme "http://" is put in front
    std::string OutputFileName;  // empty: the body is collected in memory
    std::string AcceptTypes = "text/html, */*";
    std::string Agent = "Talvoro HTTP Downloader 1.0";
    std::vector<std::string> AddHeaders;
    std::string Referer;
    THttpRange Range;
    THttpTimeouts Timeouts;
    // What a 0 in Timeouts stands for: a stalled server never holds a transfer for ever.
    THttpTimeouts PlatformTimeouts{30000, 60000, 60000};
    int64_t MaxBodySize = kDefaultMaxBodySize;
    std::string CACertificatesFile;  // PEM file of authorities trusted besides the system's
    THttpProxy Proxy;
    bool UseCache = true;  // false asks every cache on the way for a fresh copy
    bool UseCookies = true;
    bool WorkOffline = false;  // there is no local cache: an offline read reaches nothing
    int TransferBufferSize = 4096;
    TThreadPriority ThreadPriority = tpNormal;
    bool WaitThread = false;
    int WaitTimeout = 0;  // milliseconds; 0: no limit
    std::string HTTPUsername;
    std::string HTTPPassword;

    // Starts a transfer. False when one is running already (nothing changes) or when
    // WaitThread is set and WaitTimeout ran out.
    bool Read();
    // Stops the running transfer at once: its partial output file is deleted, no completion
    // event follows, OnAborted fires. Does nothing when idle.
    void Abort();
    bool Busy() const { return current_ != nullptr; }

    // File name of URL: every "/" read as "\", the part after the last "\" or ":".
    std::string FileName() const;
    // Host part of URL.
    std::string HostName() const;

    const THttpResults& Results() const { return results_; }

    std::function<void(const THttpHeaderInfo& info, bool& continueDownload)> OnHeaderInfo;
    std::function<void(const THttpProgress& progress)> OnProgress;
    // `body` is the collected text for memory output and nullptr for file output (the file is
    // complete and closed).
    std::function<void(const std::string& contentType, const std::string* body, int64_t bytes)>
        OnDone;
    std::function<void()> OnDoneInterrupted;
    std::function<void(const std::string& contentType, int64_t bytes, int64_t size)> OnConnLost;
    std::function<void(int status, const std::string& body)> OnHTTPError;
    std::function<void()> OnHostUnreachable;
    // Status 401: the handler may fill HTTPUsername/HTTPPassword and set tryAgain.
    std::function<void(const std::string& realm, bool& tryAgain)> OnPasswordRequest;
    // Status 407: the handler may fill the proxy credentials and set tryAgain.
    std::function<void(std::string& proxyUsername, bool& tryAgain, std::string& proxyPassword)>
        OnProxyAuthenticationRequest;
    // After OnAnyError instead of the status events when the engine refused the response:
    // too large, or an unsafe redirect. The reason is also in Results().HTTPRefusal.
    std::function<void(const std::string& reason)> OnRefused;
    // First on every failure; alone when the output file could not be created.
    std::function<void()> OnAnyError;
    std::function<void()> OnAborted;
    std::function<void()> OnWaitTimeoutExpired;

    class Transfer;

  private:
    void Complete(const std::shared_ptr<Transfer>& transfer);
    void FireOutcome(Transfer& transfer);
    bool WaitForTransfer(const std::shared_ptr<Transfer>& transfer);
    void PruneThread(QThread* thread);

    THttpResults results_;
    std::shared_ptr<Transfer> current_;
    std::vector<QThread*> threads_;
    struct CookieJar;
    std::unique_ptr<CookieJar> cookies_;
};

}  // namespace talvoro
