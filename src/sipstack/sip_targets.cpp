/*
 * Resolves a SipServer into ordered host and port targets. SrvName decides whether an SRV lookup
 * applies. QuerySrv runs it on a resolver state local to the call, ReadSrvAnswer decodes the
 * records and OrderSrvTargets sorts and filters them. When no usable record comes back,
 * ResolveSipTargets falls back to the host itself on the given or default port.
 */
#include "sipstack/sip_targets.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>

namespace sipstack {
namespace {

bool IsAddress(const std::string& host) {
    in6_addr ignored{};
    // A bracket marks an IPv6 literal, and inet_pton checks IPv4; an in6_addr is large enough for
    // either. SrvName rules out an empty host before calling this.
    return host.front() == '[' || inet_pton(AF_INET, host.c_str(), &ignored) == 1;
}

std::string DefaultPort(SipTransport transport) {
    return transport == SipTransport::kTls ? std::string(kDefaultTlsPort) : "5060";
}

// "[2001:db8::1]" becomes "2001:db8::1", the form getaddrinfo takes.
std::string Unbracketed(const std::string& host) {
    return host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
}

// The SRV records of an answer; none when it cannot be read.
std::vector<SrvRecord> ReadSrvAnswer(const unsigned char* answer, int length) {
    std::vector<SrvRecord> records;
    ns_msg message{};
    if (ns_initparse(answer, length, &message) != 0) return records;
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record{};
        // SRV data holds priority, weight and port as 16-bit fields at offsets 0, 2 and 4, then
        // the target name; under 7 bytes no name can follow.
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_srv ||
            ns_rr_rdlen(record) < 7)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        char target[NS_MAXDNAME];
        // The target may be compressed, so it is expanded against the whole message.
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof(target)) <
            0)
            continue;
        records.push_back({static_cast<int>(ns_get16(data)), static_cast<int>(ns_get16(data + 2)),
                           static_cast<int>(ns_get16(data + 4)), target});
    }
    return records;
}

std::vector<SrvRecord> QuerySrv(const std::string& name) {
    // A fresh resolver state for each query keeps concurrent lookups from sharing one.
    struct __res_state state {};
    if (res_ninit(&state) != 0) return {};
    unsigned char answer[NS_PACKETSZ * 4];
    const int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof(answer));
    res_nclose(&state);
    return length > 0 ? ReadSrvAnswer(answer, length) : std::vector<SrvRecord>();
}

}  // namespace

std::vector<SipTarget> OrderSrvTargets(std::vector<SrvRecord> records) {
    // Ties on both priority and weight keep their DNS order. Example: (10,5,a) (10,20,b) (5,0,c)
    // come out as c, b, a.
    std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
    });
    std::vector<SipTarget> targets;
    for (const SrvRecord& record : records) {
        std::string host = record.target;
        // The trailing root dot is dropped, so a target of "." becomes empty and is skipped, as is
        // any record with port 0.
        if (!host.empty() && host.back() == '.') host.pop_back();
        if (host.empty() || record.port <= 0) continue;
        targets.push_back({host, std::to_string(record.port)});
    }
    return targets;
}

std::string SrvName(const SipServer& server) {
    if (!server.port.empty() || server.host.empty() || IsAddress(server.host)) return {};
    switch (server.transport) {
        case SipTransport::kTcp:
            return "_sip._tcp." + server.host;
        case SipTransport::kTls:
            return "_sips._tcp." + server.host;
        default:
            return "_sip._udp." + server.host;
    }
}

std::vector<SipTarget> ResolveSipTargets(const SipServer& server) {
    const std::string service = SrvName(server);
    if (!service.empty()) {
        auto targets = OrderSrvTargets(QuerySrv(service));
        if (!targets.empty()) return targets;
    }
    return {{Unbracketed(server.host),
             server.port.empty() ? DefaultPort(server.transport) : server.port}};
}

}  // namespace sipstack
