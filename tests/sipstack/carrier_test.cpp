// The engine on an operator's network, in the network lab's carrier profile (tools/netlab -c,
// which runs this binary in its home namespace): the SIP domain is a name found through DNS
// SRV records with two targets, its own A record leads nowhere, and the proxies may drop
// OPTIONS as a session border controller does. A registration over TCP is watched through
// its connection's keep-alives.
//
// TALVORO_CARRIER_WATCH_SECONDS sets how long the line is watched after registering
// (default 100: three refreshes of the registration while OPTIONS go unanswered).
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/far_end.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::Lab;
using test::RunCommand;
using test::SipEventLog;

constexpr const char* kUser = "80000001";

// The sip-line folder of the SRV target with this index (0: the first in priority).
QString LineDir(int index) {
    return QString::fromStdString(Lab("NETLAB_SIP_LINE_DIRS")).split(':').value(index);
}

class CarrierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Lab("NETLAB_SIP_DOMAIN").empty())
            GTEST_SKIP() << "runs in the network lab's carrier profile: tools/netlab run -c sbc "
                            "-- <this program>";
        setenv("TALVORO_STUN_SERVER", Lab("NETLAB_STUN_SERVER").c_str(), 1);
        ASSERT_TRUE(engine_.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine_.LoadError();
        engine_.sip_init("sipphone", 0, 11);
    }

    // The cable between the computer and its router: the router's end of it.
    static bool PlugCable(bool plugged) {
        return RunCommand("ip", {"-n", QString::fromStdString(Lab("NETLAB_ROUTER")), "link", "set",
                                 "lan1", plugged ? "up" : "down"});
    }
    // The router drops every TCP packet to and from the SIP server's port from now on.
    static bool DropSipOverTcp() {
        const QString port = QString::fromStdString(Lab("NETLAB_SIP_SERVER")).section(':', -1);
        const QString rules =
            "table inet sipdrop { chain forward { type filter hook forward "
            "priority -10; tcp dport " +
            port + " drop; tcp sport " + port + " drop; }; }";
        return RunCommand(
            "ip", {"netns", "exec", QString::fromStdString(Lab("NETLAB_ROUTER")), "nft", rules});
    }
    // The registrations answered so far, the first and its refreshes.
    long Registrations() const {
        return std::count_if(events_.events().begin(), events_.events().end(),
                             [](const auto& e) { return e.message == kSipRegistered; });
    }
    static bool SipLine(int index, const char* command) {
        return RunCommand(TALVORO_SOURCE_DIR "/tools/sip/sip-line",
                          {command, "-d", LineDir(index)});
    }

    SipEngine engine_;
    SipEventLog events_{engine_};
};

// Registered through the domain's SRV records, the line stays up while the proxy drops every
// OPTIONS (its registration is answered), and a pulled cable still takes it down at once and
// plugged back brings it up again.
TEST_F(CarrierTest, RegisteredThroughSrvTheLineStaysUpWhileOptionsGoUnanswered) {
    engine_.sip_register(kUser, "secret", Lab("NETLAB_SIP_DOMAIN").c_str(), 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    const char* watch = std::getenv("TALVORO_CARRIER_WATCH_SECONDS");
    const auto watchFor =
        std::chrono::seconds(watch && std::atoi(watch) > 0 ? std::atoi(watch) : 100);
    EXPECT_FALSE(events_.Next(kSipRegFailed, watchFor)) << events_.Describe();

    ASSERT_TRUE(PlugCable(false));
    EXPECT_TRUE(events_.Next(kSipRegFailed)) << events_.Describe();
    ASSERT_TRUE(PlugCable(true));
    EXPECT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
}

// With the first SRV target down the registration moves to the second, and the line stays
// up there; the probe follows it rather than asking for the registration again whenever the
// first target's port is refused.
TEST_F(CarrierTest, FirstSrvTargetDownRegistersAtTheSecond) {
    ASSERT_TRUE(SipLine(0, "stop"));
    engine_.sip_register(kUser, "secret", Lab("NETLAB_SIP_DOMAIN").c_str(), 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered, 60s)) << events_.Describe();
    EXPECT_FALSE(events_.Next(kSipRegFailed, 40s)) << events_.Describe();
    // The first answer, and the refreshes a line whose OPTIONS go unanswered asks for, one in
    // 30 s; asked whenever the first target's port was refused, they came every 4 s.
    EXPECT_LE(Registrations(), 3) << events_.Describe();
}

// The TCP connections this network namespace has opened so far (the kernel's count of
// active opens); the test's home namespace holds the engine alone.
long ConnectionsOpened() {
    std::ifstream snmp("/proc/net/snmp");
    std::vector<std::string> names;
    for (std::string line; std::getline(snmp, line);) {
        if (line.rfind("Tcp: ", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        if (names.empty()) {
            for (std::string name; fields >> name;)
                names.push_back(name);
            continue;
        }
        const auto at = std::find(names.begin(), names.end(), "ActiveOpens");
        long value = -1;
        for (auto i = names.begin(); i <= at && i != names.end(); ++i)
            fields >> value;
        return at == names.end() ? -1 : value;
    }
    return -1;
}

// Registered over TCP, the line is watched through the registration's own connection: while
// the proxy answers the engine's keep-alive pings with pongs the line stays up, with neither
// a refresh of the registration nor a connection of its own; once the router drops that
// connection's packets the pings go unanswered and the line is shown down.
TEST_F(CarrierTest, LineOverTcpIsKeptByPongsAndLostWhenTheyStop) {
    engine_.sip_register(kUser, "secret", Lab("NETLAB_SIP_SERVER") + ";transport=tcp", 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    const long opened = ConnectionsOpened();
    ASSERT_GE(opened, 1);
    // Longer than the probe lets a silent registration go unrefreshed, with two pings or more.
    EXPECT_FALSE(events_.Next(kSipRegFailed, 70s)) << events_.Describe();
    EXPECT_EQ(Registrations(), 1) << events_.Describe();
    EXPECT_EQ(ConnectionsOpened(), opened);

    ASSERT_TRUE(DropSipOverTcp());
    // A keep-alive interval, the pong's wait and the refresh's wait, with room to spare.
    EXPECT_TRUE(events_.Next(kSipRegFailed, 120s)) << events_.Describe();
}

}  // namespace
}  // namespace talvoro
