/*
 * Runs one download at a time for THttpDownloader on a worker QThread, over HTTP(S) through
 * libcurl or from a local file URL. Read copies the component's settings into a Request, starts a
 * thread running Transfer::Run, and once that thread finishes Complete hands the results back on
 * the component's thread and FireOutcome calls the outcome handlers. While a transfer runs,
 * libcurl feeds header lines to HeaderLine and body pieces to ReceiveBody. Header-info and
 * credential handlers run through CallOwner, which blocks the worker until the owner's thread has
 * run them; progress is queued without waiting. Cancel, from the component's thread, sets aborted_
 * and wakes every wait.
 */
#include "upgrade/http_downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/ascii.h"
#include "platform/curl_library.h"
#include "upgrade/http_date.h"

namespace talvoro {
namespace {

using Clock = std::chrono::steady_clock;

// A memory destination is sized from Content-Length, but a server must not make the client
// reserve more than this up front.
constexpr int64_t kMaxReserve = 64 << 20;

// The network is read in pieces of this size, as a system HTTP library buffers the connection
// on its own; the engine counts the body in blocks of TransferBufferSize and stores each piece
// in one go. Progress goes to the owner at most once per interval.
constexpr long kReceiveBuffer = 256 << 10;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string WithScheme(const std::string& url) {
    return url.find("://") == std::string::npos ? "http://" + url : url;
}

// A part of a URL as curl splits it; empty when absent.
std::string UrlPart(const CurlLibrary& curl, const std::string& url, CURLUPart part,
                    unsigned flags = 0) {
    // A fresh handle per call, freed on every path; CURLU_NON_SUPPORT_SCHEME lets "file" URLs
    // parse so Run can tell them apart. A URL that does not parse gives empty text.
    CURLU* handle = curl.url();
    std::string value;
    if (curl.url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* text = nullptr;
        if (curl.url_get(handle, part, &text, flags) == CURLUE_OK && text) value = text;
        curl.free(text);
    }
    curl.url_cleanup(handle);
    return value;
}

std::string Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

// The value of header `name` in raw CRLF headers; empty when absent.
std::string HeaderValue(std::string_view raw, std::string_view name) {
    // The first matching line wins, with names compared case-insensitively; lines are cut at '\n'
    // and Trim drops the '\r'.
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\n', start);
        std::string_view line =
            raw.substr(start, end == std::string_view::npos ? end : end - start);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            EqualsIgnoringAsciiCase(Trim(line.substr(0, colon)), name))
            return Trim(line.substr(colon + 1));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

// Whether a redirect from `from` to `location` (absolute or relative) may be followed: it
// stays on http or https and never leaves https for http.
bool RedirectAllowed(const CurlLibrary& curl, const std::string& from,
                     const std::string& location) {
    CURLU* handle = curl.url();
    std::string scheme;
    if (curl.url_set(handle, CURLUPART_URL, from.c_str(), 0) == CURLUE_OK &&
        curl.url_set(handle, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
            CURLUE_OK) {
        char* text = nullptr;
        if (curl.url_get(handle, CURLUPART_SCHEME, &text, 0) == CURLUE_OK && text) scheme = text;
        curl.free(text);
    }
    curl.url_cleanup(handle);
    bool fromHttps = EqualsIgnoringAsciiCase(UrlPart(curl, from, CURLUPART_SCHEME), "https");
    return EqualsIgnoringAsciiCase(scheme, "https") ||
           (EqualsIgnoringAsciiCase(scheme, "http") && !fromHttps);
}

// A limit of 0 or less means the platform's value.
int EffectiveLimit(int configured, int fallback) {
    return configured > 0 ? configured : fallback;
}

int64_t ToInt64(const std::string& text) {
    // Only plain digits count: empty, "-1" or "12a" give 0, which later code treats as an unknown
    // length.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::strtoll(text.c_str(), nullptr, 10);
}

// The status code of a status line ("HTTP/1.1 404 Not Found"): the number after its first
// blank, 0 when there is none.
int StatusOfLine(std::string_view line) {
    // "HTTP/2 404" gives 404; at most three digits are read.
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return 0;
    std::string_view digits = line.substr(blank + 1, 3);
    int status = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
    }
    return status;
}

// The realm of a WWW-Authenticate challenge: the text after its first `="`, up to the quote.
std::string RealmOf(const std::string& challenge) {
    // 'Basic realm="files"' gives "files"; without a closing quote, the rest of the text.
    size_t at = challenge.find("=\"");
    if (at == std::string::npos) return {};
    size_t end = challenge.find('"', at + 2);
    return challenge.substr(at + 2, end == std::string::npos ? end : end - at - 2);
}

QThread::Priority QtPriority(TThreadPriority priority) {
    switch (priority) {
        case tpIdle:
            return QThread::IdlePriority;
        case tpLowest:
            return QThread::LowestPriority;
        case tpLower:
            return QThread::LowPriority;
        case tpNormal:
            return QThread::NormalPriority;
        case tpHigher:
            return QThread::HighPriority;
        case tpHighest:
            return QThread::HighestPriority;
        case tpTimeCritical:
            return QThread::TimeCriticalPriority;
    }
    // Reached only for a value outside the enumeration.
    return QThread::NormalPriority;
}

// What a transfer needs from the component, copied when it starts so that the worker never
// reads fields the user-interface thread may change.
struct Request {
    std::string url;
    std::string outputFile;
    std::string acceptTypes;
    std::string agent;
    std::vector<std::string> addHeaders;
    std::string referer;
    THttpRange range;
    THttpTimeouts timeouts;
    // Used wherever the matching field of timeouts is 0 or less.
    THttpTimeouts platformTimeouts;
    int64_t maxBodySize = 0;
    std::string caCertificates;
    THttpProxy proxy;
    bool useCache = true;
    bool useCookies = true;
    bool workOffline = false;
    int bufferSize = 4096;
    std::string username;
    std::string password;
    // Whether each handler was set when Read began; the worker calls into the owner only for
    // those.
    bool wantHeaderInfo = false;
    bool wantProgress = false;
    bool wantPassword = false;
    bool wantProxyAuth = false;
};

}  // namespace

// Cookies live as long as the component and are shared by its transfers.
struct THttpDownloader::CookieJar {
    ~CookieJar() {
        if (share) Curl()->share_cleanup(share);
    }
    // The share handle, made by the first transfer over HTTP so that nothing of libcurl is
    // touched before; null when it could not be made.
    CURLSH* Share(const CurlLibrary& curl) {
        // call_once lets concurrent first transfers make a single share. Both lock functions use
        // one mutex whatever data libcurl asks for, and the unary plus turns the captureless
        // lambdas into the plain function pointers libcurl takes.
        std::call_once(made, [&] {
            share = curl.share_init();
            if (!share) return;
            curl.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
            curl.share_setopt(share, CURLSHOPT_USERDATA, &mutex);
            curl.share_setopt(
                share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data, curl_lock_access, void* m) {
                    static_cast<std::mutex*>(m)->lock();
                });
            curl.share_setopt(
                share, CURLSHOPT_UNLOCKFUNC,
                +[](CURL*, curl_lock_data, void* m) { static_cast<std::mutex*>(m)->unlock(); });
        });
        return share;
    }
    std::once_flag made;
    std::mutex mutex;
    CURLSH* share = nullptr;
};

// One transfer: runs on its worker thread, calls into the component on the component's
// thread while waiting, and is cancelled from the component's thread.
class THttpDownloader::Transfer : public std::enable_shared_from_this<Transfer> {
  public:
    Transfer(THttpDownloader* owner, Request request, CookieJar* cookies)
        : owner_(owner), request_(std::move(request)), cookies_(cookies) {}

    void Run();
    void Cancel();
    // Fires the latest undelivered progress on the owner's thread.
    void DeliverProgress();

    // Written by the worker and read by the component only after the thread has finished, in
    // Complete.
    THttpResults results;
    std::string body;
    bool success = false;
    bool interrupted = false;
    bool outputFailed = false;
    bool outputCreated = false;
    const Request& request() const { return request_; }

  private:
    bool CallOwner(const std::function<void(THttpDownloader&)>& call);
    void RunFile(const std::string& path);
    void RunHttp();
    bool PerformHttp();
    curl_slist* BuildHeaders() const;
    void SetOptions(CURL* easy, curl_slist* headers);
    bool HeaderLine(std::string_view line);
    bool EndOfHeaders();
    bool AskCredentials();
    bool OpenDestination();
    bool ReceiveBody(const char* data, size_t size);
    bool CountBlock(size_t size);
    bool StoreBody(const char* data, size_t size);
    bool Refuse(std::string reason);
    void CloseOutput();
    void ReportProgress(bool final);
    bool Idle(Clock::time_point now) const;

    THttpDownloader* owner_;
    Request request_;
    CookieJar* cookies_;
    // Set once Run has opened libcurl; null when it is missing.
    const CurlLibrary* curl_ = nullptr;
    Clock::time_point start_ = Clock::now();
    // Moved on by every header line and body piece; Idle measures the time limits from it.
    Clock::time_point lastActivity_ = Clock::now();

    // Atomic because the callbacks and the wait loop check it without taking mutex_.
    std::atomic<bool> aborted_{false};
    // Guards multi_, outputCreated against Cancel, owner calls and the progress hand-off.
    std::mutex mutex_;
    std::condition_variable called_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    int fd_ = -1;

    // Progress waiting for the owner's thread; at most one delivery is queued at a time.
    struct PendingProgress {
        THttpProgress progress;
        THttpResults results;
    };
    // Only the newest values are kept; deliveryQueued_ keeps a single functor in the owner's
    // queue, and reportedBytes_ suppresses reports with no new bytes.
    std::optional<PendingProgress> pendingProgress_;
    bool deliveryQueued_ = false;
    Clock::time_point lastReport_{};
    int64_t reportedBytes_ = 0;

    // State of the current HTTP response while its headers arrive.
    int status_ = -1;
    // Once any header line has arrived, only the receive limit applies.
    bool responseStarted_ = false;
    // Set when the destination is open; body bytes are counted and stored only after that.
    bool bodyOpen_ = false;
    // Set when a credentials handler asked to try again; RunHttp then repeats the request.
    bool retry_ = false;
    bool writeFailed_ = false;
    CURLcode curlResult_ = CURLE_OK;
};

// Runs `call` on the owner's thread and blocks the worker until it has run or been dropped, or the
// transfer is aborted before it starts. `call` is captured by reference, which is why a call that
// has begun is always waited for. False tells the caller to stop.
bool THttpDownloader::Transfer::CallOwner(const std::function<void(THttpDownloader&)>& call) {
    struct State {
        bool started = false;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    auto self = shared_from_this();
    // The guard marks the call done when the queued functor is destroyed, whether it ran or
    // was dropped because the component went away.
    auto guard = std::shared_ptr<void>(nullptr, [self, state](void*) {
        std::lock_guard lock(self->mutex_);
        state->done = true;
        self->called_.notify_all();
    });
    QMetaObject::invokeMethod(
        owner_,
        [self, state, guard, &call] {
            {
                std::lock_guard lock(self->mutex_);
                // An abort before the owner's thread gets here skips the call; started stays
                // false, so the worker's wait ends on aborted_.
                if (self->aborted_) return;
                state->started = true;
            }
            call(*self->owner_);
        },
        Qt::QueuedConnection);
    // Only the queued functor holds the guard now; without this, the local reference would keep
    // done false until return, and the wait below would never end.
    guard.reset();
    std::unique_lock lock(mutex_);
    // A call that has begun is waited for even after an abort: it may use this frame.
    called_.wait(lock, [&] { return state->done || (aborted_ && !state->started); });
    return !aborted_;
}

// Under mutex_, so a file being created in OpenDestination is either already flagged and removed
// here, or never created. multi_wakeup cuts short a multi_poll, and the notify releases a
// CallOwner wait.
void THttpDownloader::Transfer::Cancel() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    if (outputCreated) ::unlink(request_.outputFile.c_str());
    if (multi_) curl_->multi_wakeup(multi_);
    called_.notify_all();
}

void THttpDownloader::Transfer::Run() {
    curl_ = Curl();
    std::string url = WithScheme(request_.url);
    if (!curl_)
        curlResult_ = CURLE_FAILED_INIT;  // without libcurl a transfer fails as unreachable
    else if (EqualsIgnoringAsciiCase(UrlPart(*curl_, url, CURLUPART_SCHEME), "file"))
        RunFile(UrlPart(*curl_, url, CURLUPART_PATH, CURLU_URLDECODE));
    else if (!request_.workOffline)
        RunHttp();
    // Closing first lets a failed close count as a write failure, and the final report hands over
    // the last byte count.
    CloseOutput();
    ReportProgress(true);
    // 206 counts only when a range was asked for. A body is complete when the length was unknown
    // (0) or fully received: 600 of an announced 1000 bytes fails.
    bool statusOk =
        results.HTTPErrorCode == 200 ||
        (results.HTTPErrorCode == 206 && (request_.range.StartRange || request_.range.EndRange));
    bool complete = !bodyOpen_ || results.HTTPFileSize == 0 ||
                    results.HTTPBytesTransferred == results.HTTPFileSize;
    success = statusOk && curlResult_ == CURLE_OK && !writeFailed_ && complete &&
              results.HTTPRefusal.empty();
    results.HTTPSuccess = success;
}

// A missing or unreadable path or a folder gives 404. The size from fstat becomes the announced
// length, so a file growing while read is refused as longer than announced; a read error gives
// CURLE_READ_ERROR.
void THttpDownloader::Transfer::RunFile(const std::string& path) {
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
        if (in >= 0) ::close(in);
        results.HTTPErrorCode = 404;
        return;
    }
    results.HTTPErrorCode = 200;
    results.HTTPFileSize = info.st_size;
    if (OpenDestination()) {
        std::vector<char> buffer(std::max(request_.bufferSize, 1));
        ssize_t n;
        while ((n = ::read(in, buffer.data(), buffer.size())) > 0)
            if (!ReceiveBody(buffer.data(), static_cast<size_t>(n))) break;
        if (n < 0) curlResult_ = CURLE_READ_ERROR;
    }
    ::close(in);
}

// Each pass uses the credentials the handlers last wrote into request_.
void THttpDownloader::Transfer::RunHttp() {
    do {
        retry_ = false;
        if (!PerformHttp()) return;
    } while (retry_ && !aborted_);
}

// Range examples: start 100 and end 0 send "bytes=100-", start 0 and end 499 send "bytes=0-499";
// nothing is sent when both are 0.
curl_slist* THttpDownloader::Transfer::BuildHeaders() const {
    curl_slist* headers = nullptr;
    auto add = [&](const std::string& line) {
        headers = curl_->slist_append(headers, line.c_str());
    };
    add("Accept: " + request_.acceptTypes);
    for (const auto& line : request_.addHeaders)
        if (!line.empty()) add(line);
    const auto& range = request_.range;
    if (range.StartRange != 0 || range.EndRange != 0)
        add("Range: bytes=" + std::to_string(range.StartRange) + "-" +
            (range.EndRange != 0 ? std::to_string(range.EndRange) : ""));
    if (!request_.useCache) {
        add("Cache-Control: no-cache");
        add("Pragma: no-cache");
    }
    return headers;
}

// Only the connect limit is given to libcurl; the send and receive limits are enforced by
// PerformHttp through Idle. NOSIGNAL keeps libcurl from using signals on this worker thread.
void THttpDownloader::Transfer::SetOptions(CURL* easy, curl_slist* headers) {
    std::string url = WithScheme(request_.url);
    const auto setopt = curl_->easy_setopt;
    setopt(easy, CURLOPT_URL, url.c_str());
    setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(easy, CURLOPT_MAXREDIRS, 10L);
    setopt(easy, CURLOPT_NOSIGNAL, 1L);
    setopt(easy, CURLOPT_USERAGENT, request_.agent.c_str());
    setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (!request_.referer.empty()) setopt(easy, CURLOPT_REFERER, request_.referer.c_str());
    setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
           static_cast<long>(EffectiveLimit(request_.timeouts.ConnectTimeout,
                                            request_.platformTimeouts.ConnectTimeout)));
    TrustAuthoritiesAlso(*curl_, easy, request_.caCertificates);
    // The proxy's answer to CONNECT is not the file's answer.
    setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    const auto& proxy = request_.proxy;
    // An empty proxy makes libcurl use none, not even one named by environment variables; the
    // bypass list is converted from ';'-separated to the ','-separated form libcurl expects.
    if (proxy.AccessType == atDirect) setopt(easy, CURLOPT_PROXY, "");
    if (proxy.AccessType == atUseProxy) {
        std::string address = proxy.ProxyServer + ":" + std::to_string(proxy.ProxyPort);
        std::string bypass = proxy.ProxyBypass;
        std::replace(bypass.begin(), bypass.end(), ';', ',');
        setopt(easy, CURLOPT_PROXY, address.c_str());
        setopt(easy, CURLOPT_NOPROXY, bypass.c_str());
    }
    if (!proxy.ProxyUsername.empty() || !proxy.ProxyPassword.empty()) {
        setopt(easy, CURLOPT_PROXYUSERNAME, proxy.ProxyUsername.c_str());
        setopt(easy, CURLOPT_PROXYPASSWORD, proxy.ProxyPassword.c_str());
    }
    if (request_.useCookies) {
        setopt(easy, CURLOPT_SHARE, cookies_->Share(*curl_));
        // An empty file name turns on libcurl's cookie engine without reading a file; the share
        // makes cookies received by one transfer visible to later ones.
        setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    // Credentials carried by the URL win; the component's are used when it has none.
    if (UrlPart(*curl_, url, CURLUPART_USER).empty() &&
        (!request_.username.empty() || !request_.password.empty())) {
        setopt(easy, CURLOPT_USERNAME, request_.username.c_str());
        setopt(easy, CURLOPT_PASSWORD, request_.password.c_str());
    }
    setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);

    // Returning fewer bytes than given, here 0, makes libcurl end the transfer with an error,
    // which is how HeaderLine and ReceiveBody stop it.
    setopt(easy, CURLOPT_HEADERDATA, this);
    setopt(
        easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* self) -> size_t {
            return static_cast<Transfer*>(self)->HeaderLine({data, n}) ? n : 0;
        });
    setopt(easy, CURLOPT_WRITEDATA, this);
    setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* self) -> size_t {
            return static_cast<Transfer*>(self)->ReceiveBody(data, n) ? n : 0;
        });
}

// True while the time limits leave the transfer waiting.
bool THttpDownloader::Transfer::Idle(Clock::time_point now) const {
    const auto& set = request_.timeouts;
    const auto& fallback = request_.platformTimeouts;
    int limit = EffectiveLimit(set.ReceiveTimeout, fallback.ReceiveTimeout);
    if (!responseStarted_)
        limit = std::min(limit, EffectiveLimit(set.SendTimeout, fallback.SendTimeout));
    return now - lastActivity_ > std::chrono::milliseconds(limit);
}

// Runs one request to its end; false when it was aborted.
bool THttpDownloader::Transfer::PerformHttp() {
    CURL* easy = curl_->easy_init();
    easy_ = easy;
    curl_slist* headers = BuildHeaders();
    SetOptions(easy, headers);
    status_ = -1;
    responseStarted_ = false;
    {
        std::lock_guard lock(mutex_);
        multi_ = curl_->multi_init();
    }
    curl_->multi_add_handle(multi_, easy);
    lastActivity_ = Clock::now();
    bool timedOut = false;
    int running = 1;
    while (running && !aborted_) {
        curl_->multi_perform(multi_, &running);
        if (!running || aborted_) break;
        if (Idle(Clock::now())) {
            timedOut = true;
            break;
        }
        curl_->multi_poll(multi_, nullptr, 0, 200, nullptr);
    }
    int left = 0;
    curlResult_ = timedOut ? CURLE_OPERATION_TIMEDOUT : CURLE_OK;
    // The DONE message carries libcurl's own result for the transfer.
    while (CURLMsg* message = curl_->multi_info_read(multi_, &left))
        if (message->msg == CURLMSG_DONE && !timedOut) curlResult_ = message->data.result;
    if (running) curlResult_ = CURLE_ABORTED_BY_CALLBACK;
    // With the proxy's CONNECT answer kept from the callbacks, a proxy asking for credentials
    // shows only here.
    long connectCode = 0;
    curl_->easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (status_ == -1 && connectCode == 407 && !aborted_) {
        status_ = results.HTTPErrorCode = 407;
        retry_ = AskCredentials();
    }
    // multi_ is cleared under mutex_ before its memory goes, so a later Cancel does not wake a
    // freed handle.
    curl_->multi_remove_handle(multi_, easy);
    {
        std::lock_guard lock(mutex_);
        curl_->multi_cleanup(multi_);
        multi_ = nullptr;
    }
    easy_ = nullptr;
    curl_->easy_cleanup(easy);
    curl_->slist_free_all(headers);
    return !aborted_;
}

// Each call is one header line. A new status line, after a redirect, an interim answer or a
// credentials challenge, clears the raw headers, so the results keep only the last response's
// headers.
bool THttpDownloader::Transfer::HeaderLine(std::string_view line) {
    if (aborted_) return false;
    lastActivity_ = Clock::now();
    responseStarted_ = true;
    if (line.substr(0, 5) == "HTTP/") {
        status_ = StatusOfLine(line);
        results.HTTPRawHeadersCRLF.clear();
    }
    results.HTTPRawHeadersCRLF.append(line);
    if (line != "\r\n" && line != "\n") return true;
    const std::string& raw = results.HTTPRawHeadersCRLF;
    // Interim answers and redirects that the library follows are not the response.
    if (status_ / 100 == 1) return true;
    std::string location = HeaderValue(raw, "Location");
    // libcurl follows the redirect itself, so it is vetted here; a 3xx without Location is treated
    // as the response.
    if (status_ / 100 == 3 && !location.empty()) {
        char* from = nullptr;
        curl_->easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &from);
        if (!from || !RedirectAllowed(*curl_, from, location))
            return Refuse("redirect refused: " + location);
        return true;
    }
    return EndOfHeaders();
}

// The credentials dialogue of a 401 or 407 answer; true when the request is to be repeated.
bool THttpDownloader::Transfer::AskCredentials() {
    // The handlers write back into request_, and SetOptions reads it on the retry. A 401 or 407
    // without a handler returns false, so that answer is handled as the response.
    bool tryAgain = false;
    std::string realm = RealmOf(HeaderValue(results.HTTPRawHeadersCRLF, "WWW-Authenticate"));
    if (status_ == 401 && request_.wantPassword) {
        char* answered = nullptr;
        curl_->easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &answered);
        results.HTTPEffectiveURL = answered ? answered : "";
        if (!CallOwner([&](THttpDownloader& owner) {
                owner.results_ = results;
                owner.OnPasswordRequest(realm, tryAgain);
                request_.username = owner.HTTPUsername;
                request_.password = owner.HTTPPassword;
            }))
            return false;
    } else if (status_ == 407 && request_.wantProxyAuth) {
        if (!CallOwner([&](THttpDownloader& owner) {
                owner.results_ = results;
                owner.OnProxyAuthenticationRequest(request_.proxy.ProxyUsername, tryAgain,
                                                   request_.proxy.ProxyPassword);
            }))
            return false;
    }
    return tryAgain;
}

// Returning false makes libcurl stop. On a retry that is intended: the aborted request is repeated
// with the new credentials. A Content-Length above maxBodySize is refused before any body, and a
// header handler declining the download marks the transfer interrupted.
bool THttpDownloader::Transfer::EndOfHeaders() {
    results.HTTPErrorCode = status_;
    if (AskCredentials()) {
        retry_ = true;
        return false;
    }
    if (aborted_) return false;
    const std::string& raw = results.HTTPRawHeadersCRLF;
    results.HTTPContentType = HeaderValue(raw, "Content-Type");
    results.HTTPFileSize = ToInt64(HeaderValue(raw, "Content-Length"));
    results.HTTPContentLanguage = HeaderValue(raw, "Content-Language");
    results.HTTPContentEncoding = HeaderValue(raw, "Content-Encoding");
    results.HTTPLocation = HeaderValue(raw, "Location");
    results.HTTPDate = ParseHttpDate(HeaderValue(raw, "Date"));
    results.HTTPLastModified = ParseHttpDate(HeaderValue(raw, "Last-Modified"));
    results.HTTPExpires = ParseHttpDate(HeaderValue(raw, "Expires"));
    if (results.HTTPFileSize > request_.maxBodySize) return Refuse("announced length too large");
    if (request_.wantHeaderInfo) {
        THttpHeaderInfo info{raw,
                             results.HTTPContentType,
                             results.HTTPContentLanguage,
                             results.HTTPContentEncoding,
                             results.HTTPLocation,
                             results.HTTPFileSize,
                             results.HTTPDate,
                             results.HTTPLastModified,
                             results.HTTPExpires};
        bool continueDownload = true;
        if (!CallOwner([&](THttpDownloader& owner) {
                owner.results_ = results;
                owner.OnHeaderInfo(info, continueDownload);
            }))
            return false;
        if (!continueDownload) {
            interrupted = true;
            return false;
        }
    }
    return OpenDestination();
}

// In memory, at most 64 MiB is reserved, and nothing when the length is unknown. For a file, the
// old file is removed and a new one made with O_CREAT | O_EXCL, which fails instead of reusing
// anything, including a symbolic link, that appears at the name in between.
bool THttpDownloader::Transfer::OpenDestination() {
    if (request_.outputFile.empty()) {
        body.reserve(static_cast<size_t>(std::min(results.HTTPFileSize, kMaxReserve)));
        bodyOpen_ = true;
        return true;
    }
    std::lock_guard lock(mutex_);
    if (aborted_) return false;
    ::unlink(request_.outputFile.c_str());
    fd_ = ::open(request_.outputFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        results.HTTPOutputError = std::strerror(errno);
        outputFailed = true;
        return false;
    }
    outputCreated = true;
    bodyOpen_ = true;
    return true;
}

// Takes a piece of the body: counted and reported block by block, stored in one go, so that
// small blocks cost no extra copies or system calls.
bool THttpDownloader::Transfer::ReceiveBody(const char* data, size_t size) {
    if (aborted_) return false;
    if (!bodyOpen_) return true;  // the body of an answer that is not the response
    lastActivity_ = Clock::now();
    size_t block = static_cast<size_t>(std::max(request_.bufferSize, 1));
    for (size_t done = 0; done < size; done += block)
        if (!CountBlock(std::min(block, size - done))) return false;
    return StoreBody(data, size);
}

// maxBodySize applies even when the length is unknown; the announced-length check applies only
// when one was given.
bool THttpDownloader::Transfer::CountBlock(size_t size) {
    int64_t total = results.HTTPBytesTransferred + static_cast<int64_t>(size);
    if (total > request_.maxBodySize) return Refuse("body too large");
    if (results.HTTPFileSize > 0 && total > results.HTTPFileSize)
        return Refuse("body longer than announced");
    results.HTTPBytesTransferred = total;
    ReportProgress(false);
    return true;
}

// Repeats short writes and retries on EINTR; a write of 0 bytes or an error marks the write failed
// and stops the transfer.
bool THttpDownloader::Transfer::StoreBody(const char* data, size_t size) {
    if (fd_ < 0) {
        body.append(data, size);
        return true;
    }
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeFailed_ = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returning false stops libcurl; FireOutcome reports a refusal ahead of any status.
bool THttpDownloader::Transfer::Refuse(std::string reason) {
    results.HTTPRefusal = std::move(reason);
    return false;
}

void THttpDownloader::Transfer::CloseOutput() {
    if (fd_ >= 0 && ::close(fd_) != 0) writeFailed_ = true;
    fd_ = -1;
}

// Hands the latest progress to the owner's thread without waiting for it. Between deliveries
// only the newest values are kept; `final` hands over whatever is new regardless of the
// interval, so the last values arrive before the outcome.
void THttpDownloader::Transfer::ReportProgress(bool final) {
    // Nothing is reported without a progress handler or without new bytes since the last report.
    if (!request_.wantProgress || results.HTTPBytesTransferred == reportedBytes_) return;
    auto now = Clock::now();
    if (!final && now - lastReport_ < kProgressInterval) return;
    lastReport_ = now;
    reportedBytes_ = results.HTTPBytesTransferred;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
    PendingProgress next{
        ComputeProgress(results.HTTPBytesTransferred, results.HTTPFileSize, elapsed.count()),
        results};
    next.progress.ContentType = results.HTTPContentType;
    std::lock_guard lock(mutex_);
    pendingProgress_ = std::move(next);
    // The queued delivery has not run yet and will pick up these newer values.
    if (deliveryQueued_) return;
    deliveryQueued_ = true;
    QMetaObject::invokeMethod(
        owner_, [self = shared_from_this()] { self->DeliverProgress(); }, Qt::QueuedConnection);
}

// Called from the queue and by Complete. Progress of an aborted or superseded transfer is dropped;
// results_ is set first so the handler sees the matching results.
void THttpDownloader::Transfer::DeliverProgress() {
    std::optional<PendingProgress> next;
    {
        std::lock_guard lock(mutex_);
        deliveryQueued_ = false;
        next.swap(pendingProgress_);
    }
    if (!next || aborted_ || owner_->current_.get() != this) return;
    owner_->results_ = std::move(next->results);
    owner_->OnProgress(next->progress);
}

// Size 1000, 250 bytes and 4000 ms give 4 s elapsed, 25 percent, an estimated total of 1000 / 250
// * 4 = 16 s and 12 s left. TransferRate is KiB per second, here 250 / 1024 / 4 ≈ 0.061; under one
// second it is the total in KiB.
THttpProgress ComputeProgress(int64_t transferred, int64_t size, int64_t elapsedMs) {
    THttpProgress progress;
    progress.BytesTransferred = transferred;
    progress.Size = size;
    progress.ElapsedTime = elapsedMs / 1000;
    if (size > 0) progress.PercentDone = static_cast<int>(std::lround(100.0 * transferred / size));
    if (size > 0 && transferred > 0) {
        auto total = std::llround(static_cast<double>(size) / transferred * progress.ElapsedTime);
        progress.EstimatedTimeLeft = std::max<int64_t>(0, total - progress.ElapsedTime);
    }
    progress.TransferRate = transferred / 1024.0;
    if (progress.ElapsedTime != 0) progress.TransferRate /= progress.ElapsedTime;
    return progress;
}

THttpDownloader::THttpDownloader(QObject* parent)
    : QObject(parent), cookies_(std::make_unique<CookieJar>()) {}

// Cancel releases a worker blocked in CallOwner, so each wait returns. Threads of transfers
// aborted earlier are waited for too, as they may still be running.
THttpDownloader::~THttpDownloader() {
    if (current_) current_->Cancel();
    current_.reset();
    for (QThread* thread : threads_) {
        thread->wait();
        delete thread;
    }
}

// The handler flags record which handlers exist now. The finished signal reaches Complete on this
// object's thread, and the lambda keeps the transfer alive until then. With WaitThread, Read
// blocks until the outcome or WaitTimeout.
bool THttpDownloader::Read() {
    if (Busy()) return false;
    Request request{URL,
                    OutputFileName,
                    AcceptTypes,
                    Agent,
                    AddHeaders,
                    Referer,
                    Range,
                    Timeouts,
                    PlatformTimeouts,
                    MaxBodySize,
                    CACertificatesFile,
                    Proxy,
                    UseCache,
                    UseCookies,
                    WorkOffline,
                    TransferBufferSize,
                    HTTPUsername,
                    HTTPPassword,
                    bool(OnHeaderInfo),
                    bool(OnProgress),
                    bool(OnPasswordRequest),
                    bool(OnProxyAuthenticationRequest)};
    results_ = THttpResults{};
    auto transfer = std::make_shared<Transfer>(this, std::move(request), cookies_.get());
    current_ = transfer;
    QThread* thread = QThread::create([transfer] { transfer->Run(); });
    threads_.push_back(thread);
    connect(thread, &QThread::finished, this, [this, transfer, thread] {
        PruneThread(thread);
        Complete(transfer);
    });
    thread->start(QtPriority(ThreadPriority));
    return !WaitThread || WaitForTransfer(transfer);
}

// Processing events lets owner calls, progress and Complete run while waiting; Complete clears
// current_, which ends the loop. A WaitTimeout of 0 or less waits forever. current_ is cleared
// before Cancel, so Complete later drops the results.
bool THttpDownloader::WaitForTransfer(const std::shared_ptr<Transfer>& transfer) {
    QDeadlineTimer deadline =
        WaitTimeout > 0 ? QDeadlineTimer(WaitTimeout) : QDeadlineTimer::Forever;
    while (current_ == transfer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (current_ != transfer) return true;
    current_.reset();
    transfer->Cancel();
    if (OnWaitTimeoutExpired) OnWaitTimeoutExpired();
    return false;
}

// deleteLater, because this runs from the thread's own finished signal.
void THttpDownloader::PruneThread(QThread* thread) {
    threads_.erase(std::remove(threads_.begin(), threads_.end(), thread), threads_.end());
    thread->deleteLater();
}

void THttpDownloader::Abort() {
    // Moving current_ out makes Complete and DeliverProgress drop this transfer's results; its
    // thread runs on until it notices the abort.
    auto transfer = std::move(current_);
    if (!transfer) return;
    transfer->Cancel();
    if (OnAborted) OnAborted();
}

void THttpDownloader::Complete(const std::shared_ptr<Transfer>& transfer) {
    if (current_ != transfer) return;  // aborted: its results are dropped
    transfer->DeliverProgress();
    if (current_ != transfer) return;  // the progress handler aborted
    current_.reset();
    results_ = transfer->results;
    FireOutcome(*transfer);
}

// Checked in order: interrupted, output not created, success, then failure. A failure removes a
// partly written file and calls OnAnyError before one specific handler: refusal, status -1 as
// unreachable, any other status but 200 (a 206 without a range included), or a 200 whose body fell
// short.
void THttpDownloader::FireOutcome(Transfer& transfer) {
    if (transfer.interrupted) {
        if (OnDoneInterrupted) OnDoneInterrupted();
        return;
    }
    if (transfer.outputFailed) {
        if (OnAnyError) OnAnyError();
        return;
    }
    bool toFile = !transfer.request().outputFile.empty();
    if (transfer.success) {
        if (OnDone)
            OnDone(results_.HTTPContentType, toFile ? nullptr : &transfer.body,
                   results_.HTTPBytesTransferred);
        return;
    }
    if (transfer.outputCreated) ::unlink(transfer.request().outputFile.c_str());
    if (OnAnyError) OnAnyError();
    int status = results_.HTTPErrorCode;
    if (!results_.HTTPRefusal.empty()) {
        if (OnRefused) OnRefused(results_.HTTPRefusal);
    } else if (status == -1) {
        if (OnHostUnreachable) OnHostUnreachable();
    } else if (status != 200) {
        if (OnHTTPError) OnHTTPError(status, transfer.body);
    } else if (OnConnLost) {
        OnConnLost(results_.HTTPContentType, results_.HTTPBytesTransferred, results_.HTTPFileSize);
    }
}

std::string THttpDownloader::FileName() const {
    std::string name = URL;
    std::replace(name.begin(), name.end(), '/', '\\');
    size_t at = name.find_last_of("\\:");
    return at == std::string::npos ? name : name.substr(at + 1);
}

// Empty when libcurl is missing or the URL does not parse.
std::string THttpDownloader::HostName() const {
    const CurlLibrary* curl = Curl();
    return curl ? UrlPart(*curl, WithScheme(URL), CURLUPART_HOST) : std::string();
}

}  // namespace talvoro
