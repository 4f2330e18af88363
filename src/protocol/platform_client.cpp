#include "protocol/platform_client.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>

#include "platform/curl_library.h"
#include "protocol/text_helpers.h"

namespace talvoro {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kDefaultReadTimeout{40};
// The longest single wait for socket activity.
constexpr std::chrono::milliseconds kPollSlice{1000};

std::atomic<PlatformClient*> current{nullptr};

// What one post collects; the callbacks see it through their user pointer.
struct Transfer {
    TRegAry body;
    bool connected = false;
    bool tooLarge = false;
    Clock::time_point lastActivity = Clock::now();
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    transfer->lastActivity = Clock::now();
    if (transfer->body.size() + n > PlatformClient::kMaxAnswerSize) {
        transfer->tooLarge = true;
        return 0;  // aborts the transfer
    }
    transfer->body.insert(transfer->body.end(), data, data + n);
    return n;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

// Called once the connection stands, before the request goes out: the read clock starts.
int OnConnected(void* user, char*, char*, int, int) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->connected = true;
    transfer->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

}  // namespace

struct PlatformClient::Impl {
    std::string url;
    std::string caFile;
    std::chrono::milliseconds readTimeout;
    std::chrono::milliseconds connectTimeout;
    // Null until the first post opens libcurl, and after that when it is missing.
    const CurlLibrary* curl = nullptr;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::mutex mutex;

    bool Open();
    bool Run(Transfer& transfer);
};

PlatformClient::PlatformClient(std::string url, std::chrono::milliseconds readTimeout,
                               std::chrono::milliseconds connectTimeout, std::string caFile)
    : impl_(std::make_unique<Impl>()) {
    impl_->url = std::move(url);
    impl_->caFile = std::move(caFile);
    impl_->readTimeout = readTimeout;
    impl_->connectTimeout = connectTimeout;
}

// Makes the handles on the first post, so that a client made before the first window costs
// no library loading; false when libcurl or a handle is missing.
bool PlatformClient::Impl::Open() {
    if (curl) return easy && multi;
    curl = Curl();
    if (!curl) return false;
    easy = curl->easy_init();
    multi = curl->multi_init();
    headers = curl->slist_append(nullptr, "Content-Type: application/octet-stream");
    headers = curl->slist_append(headers, "Accept: text/html, */*");
    headers = curl->slist_append(headers, "Expect:");
    if (!easy || !multi) return false;

    const auto setopt = curl->easy_setopt;
    setopt(easy, CURLOPT_URL, url.c_str());
    setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    setopt(easy, CURLOPT_HTTPHEADER, headers);
    setopt(easy, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    setopt(easy, CURLOPT_COOKIEFILE, "");  // cookies in memory, for this run
    setopt(easy, CURLOPT_PROXY, "");       // ignore proxy variables
    setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    TrustAuthoritiesAlso(*curl, easy, caFile);
    setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The exchange runs on the user-interface thread: a server that never answers the
    // connection, or trickles its answer forever, must not hold the window longer than
    // connecting plus one read time-out.
    setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>((connectTimeout + readTimeout).count()));
    setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
    return true;
}

PlatformClient::~PlatformClient() {
    PlatformClient* self = this;
    current.compare_exchange_strong(self, nullptr);
    if (const CurlLibrary* curl = impl_->curl) {
        curl->multi_cleanup(impl_->multi);
        curl->easy_cleanup(impl_->easy);
        curl->slist_free_all(impl_->headers);
    }
}

const std::string& PlatformClient::url() const {
    return impl_->url;
}

// Drives the transfer until it ends or no data has come for the read time-out.
bool PlatformClient::Impl::Run(Transfer& transfer) {
    curl->multi_add_handle(multi, easy);
    bool finished = false;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl->multi_perform(multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* msg = curl->multi_info_read(multi, &queued))
            if (msg->msg == CURLMSG_DONE) {
                finished = true;
                result = msg->data.result;
            }
        if (finished || running == 0) break;

        auto wait = kPollSlice;
        if (transfer.connected) {
            const auto left = readTimeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                Clock::now() - transfer.lastActivity);
            if (left.count() <= 0) break;
            wait = std::min(wait, left);
        }
        curl->multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    curl->multi_remove_handle(multi, easy);
    return finished && result == CURLE_OK;
}

std::optional<TRegAry> PlatformClient::Post(std::span<const std::uint8_t> message) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->Open()) return std::nullopt;
    CURL* easy = impl_->easy;
    const auto setopt = impl_->curl->easy_setopt;
    Transfer transfer;
    // Never a null body: libcurl would read the body from standard input instead.
    static constexpr std::uint8_t kNothing = 0;
    setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(message.size()));
    setopt(easy, CURLOPT_POSTFIELDS, message.empty() ? &kNothing : message.data());
    setopt(easy, CURLOPT_WRITEDATA, &transfer);
    setopt(easy, CURLOPT_HEADERDATA, &transfer);
    setopt(easy, CURLOPT_PREREQDATA, &transfer);

    const bool ok = impl_->Run(transfer);
    setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    if (!ok || transfer.tooLarge) return std::nullopt;
    long status = 0;
    impl_->curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return std::nullopt;
    return std::move(transfer.body);
}

std::chrono::seconds ReadTimeoutOf(std::string_view termTime) {
    termTime = TrimControls(termTime);
    int seconds = 0;
    auto [end, error] =
        std::from_chars(termTime.data(), termTime.data() + termTime.size(), seconds);
    if (error != std::errc() || end != termTime.data() + termTime.size() || seconds <= 0)
        return kDefaultReadTimeout;
    return std::chrono::seconds(seconds);
}

void UsePlatformClient(PlatformClient* client) {
    current = client;
}

PlatformClient* CurrentPlatformClient() {
    return current;
}

}  // namespace talvoro
