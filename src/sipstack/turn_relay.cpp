/*
 * Runs a TURN client on a thread of its own: the constructor starts Run, which opens a socket
 * connected to the server and a socket bound to loopback, queues an Allocate request and polls in
 * Loop until the destructor sets stopping_ and signals the eventfd. Requests go out one at a time:
 * queued_ holds those waiting and pending_ the one on the wire, which is resent every 200 ms until
 * it is answered or given up. Answers set the refresh and channel-bind timers. Carry hands over a
 * peer and a local port under mutex_. Once the channel is bound, datagrams pass between the
 * loopback socket and the server as ChannelData.
 */
#include "sipstack/turn_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "sipstack/stun_mapping.h"

namespace sipstack {
namespace {

using namespace std::chrono_literals;

// UDP, the only transport a relayed RTP stream needs.
constexpr std::uint32_t kRequestedTransportUdp = 17u << 24;
constexpr auto kResendInterval = 200ms;
constexpr auto kRequestTimeout = 5s;
// Permissions last five minutes; a channel binding refreshed before then keeps its own.
constexpr auto kRebindInterval = 4min;
// This is the lifetime, in seconds, asked for in each refresh and assumed when a success answer
// carries none; the refresh then falls due at half of it, 300 s for 600.
constexpr std::uint32_t kDefaultLifetime = 600;
constexpr size_t kLargestDatagram = 2048;
constexpr int kStaleNonce = 438;
constexpr int kUnauthorized = 401;

sockaddr_in SocketAddress(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

// This is the port the kernel chose for the connected server socket, reported so that it can be
// compared with the mapped port; if getsockname fails, the zeroed address gives 0.
std::uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// These are the two class bits of a STUN message type, which tell request, indication, success and
// error apart; Method clears them to leave the method alone.
std::uint16_t ResponseClass(std::uint16_t type) {
    return type & 0x110;
}

std::uint16_t Method(std::uint16_t type) {
    return type & ~std::uint16_t{0x110};
}

}  // namespace

TurnRelay::TurnRelay(std::string server, std::string user, std::string password)
    : server_(std::move(server)), credentials_{std::move(user), std::move(password), "", ""} {
    // The eventfd is created before the thread starts, because Loop polls it from its first round.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread is started in the body, so every member Run touches is already initialised.
    thread_ = std::thread([this] { Run(); });
}

TurnRelay::~TurnRelay() {
    // stopping_ is set before Wake so the woken loop sees it, and the join comes before close
    // because the thread still polls wake_ until it leaves.
    stopping_ = true;
    Wake();
    thread_.join();
    close(wake_);
}

void TurnRelay::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

std::optional<TurnRelay::Allocation> TurnRelay::Allocated() const {
    std::lock_guard lock(mutex_);
    return allocation_;
}

bool TurnRelay::Failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void TurnRelay::Carry(Ipv4Endpoint peer, std::uint16_t localPort) {
    {
        std::lock_guard lock(mutex_);
        carryRequest_ = {peer, localPort};
    }
    Wake();
}

void TurnRelay::Run() {
    if (Open()) {
        Request(turn::kAllocate,
                {{turn::kRequestedTransport, Uint32Value(kRequestedTransportUdp)}});
        Loop();
        // Gives the allocation back: the server would otherwise keep it until it expires.
        if (allocation_) {
            // Queue and pending request are dropped so the zero-lifetime refresh is the only
            // request left; it goes out once, and no answer is awaited.
            queued_.clear();
            pending_.reset();
            Request(turn::kRefresh, {{turn::kLifetime, Uint32Value(0)}});
            SendNextRequest(Clock::now());
        }
    } else {
        std::lock_guard lock(mutex_);
        failed_ = true;
    }
    // Either socket may be open after a half-failed Open, so each is closed on its own check.
    if (serverSocket_ >= 0) close(serverSocket_);
    if (localSocket_ >= 0) close(localSocket_);
}

bool TurnRelay::Open() {
    const auto server = StunServerSocketAddress(server_, true);
    if (!server) return false;
    serverSocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    localSocket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (serverSocket_ < 0 || localSocket_ < 0) return false;
    // Binding to loopback port 0 lets the kernel pick the port that the library's media socket
    // sends to.
    const sockaddr_in loopback = SocketAddress({INADDR_LOOPBACK, 0});
    return connect(serverSocket_, reinterpret_cast<const sockaddr*>(&*server), sizeof *server) ==
               0 &&
           bind(localSocket_, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0;
}

void TurnRelay::Loop() {
    while (!stopping_) {
        const auto now = Clock::now();
        Timers(now);
        // A timed-out Allocate, or a failure set by an answer, ends the loop; Run then still
        // releases any allocation it holds.
        if (Failed()) return;
        SendNextRequest(now);
        pollfd fds[] = {{serverSocket_, POLLIN, 0}, {localSocket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // A poll timeout or error skips the reads and goes to the next round, where Timers runs.
        if (poll(fds, 3, Timeout(now)) <= 0) continue;
        if (fds[0].revents & POLLIN) ReadServer();
        if (fds[1].revents & POLLIN) ReadLocal();
        if (fds[2].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading resets the eventfd counter, so the next poll blocks again.
            if (read(wake_, &count, sizeof count) < 0) count = 0;
            TakeCarryRequest();
        }
    }
}

// Until the next resend, refresh or binding; with none due, until woken. A relay held
// ready while the client is idle wakes only to refresh its allocation.
int TurnRelay::Timeout(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    const auto due = [&next](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
    // Example: a request sent at t with a refresh due at t+300 s gives t+200 ms. Ceiling rounding
    // keeps the wait from ending just before the due time, and a time already past gives 0.
    if (pending_) due(pending_->sentAt + kResendInterval);
    if (refreshAt_) due(*refreshAt_);
    if (rebindAt_) due(*rebindAt_);
    if (!next) return -1;
    return static_cast<int>(
        std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()));
}

void TurnRelay::Request(std::uint16_t method,
                        std::vector<std::pair<std::uint16_t, std::string>> attributes) {
    queued_.push_back({method, NewTransactionId(), std::move(attributes)});
}

void TurnRelay::SendNextRequest(Clock::time_point now) {
    if (!pending_ && !queued_.empty()) {
        StunMessage request = std::move(queued_.front());
        queued_.pop_front();
        const bool authenticated = !credentials_.realm.empty();
        // sentAt is set one interval back so the check below sends the new request at once. The
        // request counts as authenticated only if a realm was already learned.
        pending_ = Pending{request, EncodeStunMessage(request, &credentials_),
                           now - kResendInterval, now + kRequestTimeout, authenticated};
    }
    if (!pending_ || now < pending_->sentAt + kResendInterval) return;
    send(serverSocket_, pending_->bytes.data(), pending_->bytes.size(), MSG_NOSIGNAL);
    pending_->sentAt = now;
}

void TurnRelay::Timers(Clock::time_point now) {
    // giveUpAt is 5 s after the request first left the queue, however many resends it had.
    if (pending_ && now >= pending_->giveUpAt) {
        const std::uint16_t method = pending_->request.type;
        pending_.reset();
        // A refresh or binding the server did not answer is tried again.
        if (method == turn::kRefresh) refreshAt_ = now;
        if (method == turn::kChannelBind) rebindAt_ = now;
        if (method == turn::kAllocate) {
            std::lock_guard lock(mutex_);
            failed_ = true;
        }
    }
    if (refreshAt_ && now >= *refreshAt_) {
        refreshAt_.reset();
        Request(turn::kRefresh, {{turn::kLifetime, Uint32Value(kDefaultLifetime)}});
    }
    // The binding waits for a peer: while peer_ is empty, rebindAt_ stays set and is tried each
    // round. The channel number fills the upper 16 bits of the attribute, so 0x4000 gives
    // 0x40000000.
    if (rebindAt_ && now >= *rebindAt_ && peer_) {
        rebindAt_.reset();
        Request(turn::kChannelBind,
                {{turn::kChannelNumber, Uint32Value(std::uint32_t{channel_} << 16)},
                 {turn::kXorPeerAddress, XorAddressValue(*peer_)}});
    }
}

void TurnRelay::TakeCarryRequest() {
    std::optional<std::pair<Ipv4Endpoint, std::uint16_t>> request;
    {
        std::lock_guard lock(mutex_);
        request.swap(carryRequest_);
    }
    if (!request) return;
    // The port is taken even when the peer is unchanged, so a later Carry can move the media to
    // another local port.
    libraryPort_ = request->second;
    if (peer_ == request->first) return;
    // A channel stays bound to its first peer: a new one gets the next channel number.
    if (peer_) ++channel_;
    peer_ = request->first;
    // bound_ is cleared so ReadLocal drops media until the server confirms the new binding.
    bound_ = false;
    rebindAt_ = Clock::now();
}

void TurnRelay::ReadServer() {
    char buffer[kLargestDatagram];
    const ssize_t received = recv(serverSocket_, buffer, sizeof buffer, 0);
    if (received <= 0) return;
    const std::string_view bytes(buffer, static_cast<size_t>(received));
    // ChannelData frames are tried before STUN parsing, since they carry the media.
    if (const auto data = ChannelDataPayload(bytes, channel_)) {
        DeliverLocally(*data);
        return;
    }
    const auto message = ParseStunMessage(bytes);
    if (!message) return;
    if (message->type == turn::kDataIndication) {
        if (const std::string* data = message->Find(turn::kData)) DeliverLocally(*data);
    } else if (pending_ && message->id == pending_->request.id) {
        Answered(*message);
    }
}

void TurnRelay::DeliverLocally(std::string_view data) {
    // Nothing is delivered before Carry has named a port.
    if (!libraryPort_) return;
    const sockaddr_in library = SocketAddress({INADDR_LOOPBACK, libraryPort_});
    sendto(localSocket_, data.data(), data.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&library), sizeof library);
}

void TurnRelay::ReadLocal() {
    char buffer[kLargestDatagram];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t received = recvfrom(localSocket_, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&from), &length);
    // Only the library's media socket may send through the relay.
    if (received <= 0 || !bound_ || ntohs(from.sin_port) != libraryPort_) return;
    const std::string framed =
        ChannelData(channel_, std::string_view(buffer, static_cast<size_t>(received)));
    send(serverSocket_, framed.data(), framed.size(), MSG_NOSIGNAL);
}

void TurnRelay::Answered(const StunMessage& response) {
    // pending_ is cleared first so SendNextRequest can move on to the next queued request.
    Pending done = std::move(*pending_);
    pending_.reset();
    const int error = ResponseClass(response.type) == turn::kError ? response.ErrorCode() : 0;
    if (ResponseClass(response.type) == turn::kSuccess) {
        Succeeded(done.request, response);
        return;
    }
    // The first answer asks for credentials; a stale nonce is replaced. The request goes
    // again, with a new transaction id.
    const std::string* realm = response.Find(turn::kRealm);
    const std::string* nonce = response.Find(turn::kNonce);
    // A 401 is retried only if the request went without credentials, so wrong credentials end in a
    // refusal rather than a loop. A 438 is always retried when it brings a new nonce.
    if (((error == kUnauthorized && !done.authenticated) || error == kStaleNonce) && nonce) {
        if (realm) credentials_.realm = *realm;
        credentials_.nonce = *nonce;
        done.request.id = NewTransactionId();
        // The retry goes to the front, ahead of anything queued meanwhile.
        queued_.push_front(std::move(done.request));
        return;
    }
    // Refused, or forgotten by the server (a refresh answered 437).
    const std::uint16_t method = Method(done.request.type);
    if (method == turn::kAllocate || method == turn::kRefresh) {
        std::lock_guard lock(mutex_);
        failed_ = true;
    }
}

void TurnRelay::Succeeded(const StunMessage& request, const StunMessage& response) {
    const std::uint16_t method = Method(request.type);
    const auto lifetime =
        std::chrono::seconds(response.Uint32(turn::kLifetime).value_or(kDefaultLifetime));
    if (method == turn::kAllocate) {
        const auto relayed = response.XorAddress(turn::kXorRelayedAddress);
        const auto mapped = response.XorAddress(turn::kXorMappedAddress);
        std::lock_guard lock(mutex_);
        // An allocation missing either address counts as failed.
        if (!relayed || !mapped) {
            failed_ = true;
            return;
        }
        allocation_ = Allocation{*relayed, *mapped, LocalPort(serverSocket_)};
    }
    if (method == turn::kAllocate || method == turn::kRefresh)
        refreshAt_ = Clock::now() + lifetime / 2;
    if (method == turn::kChannelBind) {
        bound_ = true;
        // bound_ lets ReadLocal forward media from now on, and the binding is renewed every four
        // minutes.
        rebindAt_ = Clock::now() + kRebindInterval;
    }
}

}  // namespace sipstack
