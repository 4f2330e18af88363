#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sqlite_db.h"

// The account platform's behaviour: one decoded request in, one answer out. Values are
// UTF-8 on both sides; the wire layer converts them.
namespace talvoro::platformd {

using NamedValues = std::vector<std::pair<std::string, std::string>>;

struct PlatformRequest {
    std::uint8_t command = 0;
    NamedValues attributes;  // in message order

    // The first value of `name`, trimmed of blanks and control characters; empty if absent.
    std::string Value(std::string_view name) const;
    // The first value of `name` as sent.
    std::string RawValue(std::string_view name) const;
    bool Has(std::string_view name) const;
    // "zh-cn", "zh-tw" or "en-us" from "Accept-Language"; "zh-cn" for anything else.
    std::string Language() const;
};

struct PlatformAnswer {
    int code = 0;
    NamedValues attributes;

    PlatformAnswer& Add(std::string name, std::string value) {
        attributes.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

struct PlatformSettings {
    std::string sipServer;    // answered as "ip_voice_server"
    std::string paymentPage;  // address of the online payment page handed out with orders
};

// Result code of an unknown command, unknown attribute or unusable message.
inline constexpr int kInvalidPacket = 203;

class PlatformService {
  public:
    PlatformService(Database& db, PlatformSettings settings);

    // Runs one command in one transaction. Safe to call from several threads: commands run
    // one at a time. Throws DbError when the database fails.
    PlatformAnswer Handle(const PlatformRequest& request);

    // The online payment page: what an order is, and paying it (credits the account once).
    struct Order {
        long long id = 0;
        std::string account;
        std::string channel;
        long long amount = 0;
        std::string state;  // "pending" or "paid"
    };
    bool FindPaymentOrder(long long id, Order& order);
    bool PayOrder(long long id);

  private:
    Database& db_;
    PlatformSettings settings_;
    std::mutex mutex_;
    std::mt19937 random_;
};

}  // namespace talvoro::platformd
