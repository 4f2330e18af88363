// The client's platform operations against a real talvoro-platformd: each operation's
// success and its main refusal, on the demo data of a fresh database.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "protocol/client_state.h"
#include "protocol/commands.h"
#include "protocol/platform_client.h"
#include "protocol/result_text.h"
#include "protocol/text_helpers.h"
#include "support/platform_process.h"
#include "support/temp_dir.h"

namespace talvoro::test {
namespace {

// The demo account, the account without a bound mobile, and the one without money.
const std::string kDemo = "80000001";
// The unbound account shares this password, as its sign-in and binding rows show.
const std::string kDemoPassword = "123456";
const std::string kUnbound = "80000002";
const std::string kPoor = "80000003";
// Also serves as the wrong password for kDemo in the failed-login row.
const std::string kPoorPassword = "654321";

// Gives each test its own platform server on a fresh database, with the language set to Simplified
// Chinese and a PlatformClient with a 10 s timeout installed for the Cmd functions. TearDown
// uninstalls the client and resets the global ClientState, so the next test starts clean.
class ClientOperationsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.listening());
        ClientState.language = "简体中文";
        client_ = std::make_unique<PlatformClient>(server_.url(), std::chrono::seconds(10));
        // The Cmd functions use the installed raw pointer. TearDown clears it before client_ is
        // destroyed with the fixture.
        UsePlatformClient(client_.get());
    }
    void TearDown() override {
        UsePlatformClient(nullptr);
        ClientState = ClientStateRecord();
    }

    // Declared before server_, so the database folder exists when the server starts and is removed
    // only after the server is gone.
    TempDir dir_;
    PlatformProcess server_{dir_.path() / "platform.db"};
    std::unique_ptr<PlatformClient> client_;
};

// One row of the operations table. `run` makes one Cmd call and returns the message text it got
// back.
struct OperationCase {
    const char* name;
    std::function<std::string()> run;
    int refusal;           // the expected result code of a refusal; 0 for a success
    std::string expected;  // for a success: the message, or its beginning when `prefix`
    // Set only by SucceedsWith, for successes whose message ends in varying data such as a
    // generated password.
    bool prefix = false;
};

// Builds a success row; unless told otherwise it expects exactly the plain success text.
OperationCase Succeeds(const char* name, std::function<std::string()> run,
                       std::string message = "成功") {
    return {name, std::move(run), 0, std::move(message)};
}

OperationCase SucceedsWith(const char* name, std::function<std::string()> run,
                           std::string beginning) {
    return {name, std::move(run), 0, std::move(beginning), true};
}

// Builds a refusal row. The expected text is computed later as ResultText(code), in the language
// current when the row runs.
OperationCase Refused(const char* name, std::function<std::string()> run, int code) {
    return {name, std::move(run), code, {}};
}

// Outputs of the operations that the table does not look at.
struct Unread {
    // Receives the output parameters of the Cmd calls. Each row overwrites them and none is ever
    // checked.
    std::string a, b, c, d;
};

// Most operations get a success row followed by one or more refusal rows. Several rows change
// data, such as a password, a mobile or a used card, so they are valid only on a fresh database.
std::vector<OperationCase> Cases(Unread& unread) {
    // The lambdas outlive these references; they refer to the members of `unread`.
    std::string& a = unread.a;
    std::string& b = unread.b;
    std::string& c = unread.c;
    std::string& d = unread.d;
    return {
        Succeeds("login", [&] { return CmdLogin(kDemo, kDemoPassword, a, b, c, d); }),
        Refused(
            "login, wrong password", [&] { return CmdLogin(kDemo, "654321", a, b, c, d); }, 221),
        Refused(
            "login, no bound mobile", [&] { return CmdLogin(kUnbound, kDemoPassword, a, b, c, d); },
            223),
        Succeeds("bind a mobile",
                 [&] { return CmdRegisterMobile(kUnbound, kDemoPassword, "13700137000", a, b); }),
        Refused(
            "bind a mobile, wrong password",
            [&] { return CmdRegisterMobile(kUnbound, "000000", "13700137000", a, b); }, 2),
        SucceedsWith(
            "register",
            [] {
                // The expected beginning fixes the account number a fresh database hands out,
                // 80000004, followed by a tab before the rest of the fields.
                return CmdAutoRegister("xgl6134", "Talvoro", "13600136000", "2.0.0", "86",
                                       "me@example.com", "");
            },
            "成功80000004\t"),
        Refused(
            "register, mobile taken",
            [] {
                // 13800138000 is the demo account's bound mobile, as the sign-in test shows, so
                // registering it again is refused.
                return CmdAutoRegister("xgl6134", "Talvoro", "13800138000", "2.0.0", "86", "", "");
            },
            148),
        Succeeds(
            "balance", [] { return CmdQueryBalance(kDemo, kDemoPassword); },
            "成功余额:50.00 赠送余额:10.00\n\n"
            "系统每天免费查询4次，若超出则按0.2元/次，请谨慎操作！"),
        Refused(
            "balance, wrong password", [] { return CmdQueryBalance(kDemo, "x"); }, 40),
        Succeeds("change password",
                 [] { return CmdChangePassword(kDemo, kDemoPassword, "abcdef"); }),
        Refused(
            "change password, too short",
            [] { return CmdChangePassword(kDemo, kDemoPassword, "abc"); }, 44),
        Succeeds("change the bound mobile",
                 [] { return CmdModifyBinding(kDemo, kDemoPassword, "13700137000"); }),
        Refused(
            "change the bound mobile to a taken one",
            [] { return CmdModifyBinding(kDemo, kDemoPassword, "13900139000"); }, 147),
        Succeeds("find password", [] { return CmdFindPassword("13800138000"); }),
        Refused(
            "find password, unknown", [] { return CmdFindPassword("13000000000"); }, 103),
        Succeeds("card recharge", [] { return CmdCardRecharge(kDemo, "1000000001", "111111"); }),
        Refused(
            "card recharge, wrong card password",
            [] { return CmdCardRecharge(kDemo, "1000000001", "222222"); }, 35),
        Succeeds("recharge order",
                 [&] { return CmdRechargeOrder(kDemo, "", "", "100", "ALIPAY", a, b); }),
        Refused(
            "recharge order, unknown channel",
            [&] { return CmdRechargeOrder(kDemo, "", "", "100", "CASH", a, b); }, 92),
        Succeeds("bank-card payment",
                 [] {
                     // The success and refusal rows differ only in the amount, "100" against
                     // "lots".
                     return CmdCardPayment(kDemo, "6222000011112222", "", "100", "张三",
                                           "110101199001011234", "13800138000", "", "");
                 }),
        Refused(
            "bank-card payment, bad amount",
            [] {
                // A non-numeric amount is enough for the refusal; every other field matches the
                // success row.
                return CmdCardPayment(kDemo, "6222000011112222", "", "lots", "张三",
                                      "110101199001011234", "13800138000", "", "");
            },
            90),
        Succeeds("callback", [] { return CmdCallback(kDemo, kDemoPassword, " 13500135000 "); }),
        Refused(
            "callback, balance short",
            [] { return CmdCallback(kPoor, kPoorPassword, "13500135000"); }, 26),
        Succeeds("conference",
                 [] { return CmdConference(kDemo, kDemoPassword, "13500135000,13500135001"); }),
        Refused(
            "conference, balance short",
            [] { return CmdConference(kPoor, kPoorPassword, "13500135000,13500135001"); }, 32),
        Succeeds("SMS", [] { return CmdSendSms(kDemo, kDemoPassword, "13500135000", " 你好 "); }),
        Refused(
            "SMS, no text", [] { return CmdSendSms(kDemo, kDemoPassword, "13500135000", ""); }, 98),
        Refused(
            "SMS, balance short",
            [] { return CmdSendSms(kPoor, kPoorPassword, "13500135000", "你好"); }, 95),
        Succeeds(
            "points", [&] { return CmdQueryPoints(kDemo, kDemoPassword, a); }, "成功1200"),
        Refused(
            "points, wrong password", [&] { return CmdQueryPoints(kDemo, "x", a); }, 110),
        Succeeds(
            "redeem points", [] { return CmdRedeemPoints(kDemo, kDemoPassword, "1"); }, "成功1100"),
        Refused(
            "redeem points, too few", [] { return CmdRedeemPoints(kPoor, kPoorPassword, "3"); },
            114),
        Succeeds("apply for a service",
                 [] { return CmdApplyBusiness(kDemo, kDemoPassword, "1", "1", "", ""); }),
        Refused(
            "apply for forwarding without a number",
            [] { return CmdApplyBusiness(kDemo, kDemoPassword, "4", "1", "", ""); }, 219),
        Succeeds("recommend a friend",
                 [] { return CmdRecommendFriend(kDemo, kDemoPassword, "13500135000", "", "1"); }),
        Refused(
            "recommend a registered friend",
            [] { return CmdRecommendFriend(kDemo, kDemoPassword, "13900139000", "", "1"); }, 122),
        Succeeds(
            "services held", [] { return CmdUserBusinessList(kPoor, kPoorPassword); }, "成功3,"),
        Refused(
            "services held, wrong password", [] { return CmdUserBusinessList(kPoor, "x"); }, 124),
        SucceedsWith(
            "promotions", [] { return CmdQueryPromotions(kDemo, kDemoPassword); },
            "成功充100送100"),
        Refused(
            "promotions, wrong password", [] { return CmdQueryPromotions(kDemo, "x"); }, 135),
        Succeeds(
            "ad list", [] { return CmdAdList("1", "5"); }, "成功7;8;9;"),
        Refused(
            "ad list, unknown type", [] { return CmdAdList("5", "5"); }, 138),
        Succeeds("ad content", [&] { return CmdAdContent("12", a, b); }),
        Refused(
            "ad content, unknown ad", [&] { return CmdAdContent("99", a, b); }, 143),
        Succeeds("add a family number",
                 [] { return CmdAddFamilyPhone(kDemo, kDemoPassword, "13500135000"); }),
        Refused(
            "add a family number, not a number",
            [] { return CmdAddFamilyPhone(kDemo, kDemoPassword, "12a"); }, 167),
        Succeeds("family numbers", [] { return CmdQueryFamilyPhones(kDemo, kDemoPassword); }),
        Refused(
            "family numbers, wrong password", [] { return CmdQueryFamilyPhones(kDemo, "x"); }, 169),
        SucceedsWith(
            "create a group", [] { return CmdCreateGroup(kDemo, kDemoPassword); },
            "成功集团号:600002 密码:"),
        Refused(
            "create a second group", [] { return CmdCreateGroup(kPoor, kPoorPassword); }, 172),
        Succeeds("add a group member",
                 [] { return CmdAddGroupPhone(kPoor, kPoorPassword, "13800138000"); }),
        Refused(
            "add a group member who is no user",
            [] { return CmdAddGroupPhone(kPoor, kPoorPassword, "13000000000"); }, 215),
        Succeeds("join a group",
                 [] { return CmdJoinGroup(kDemo, kDemoPassword, "600001", "888888"); }),
        Refused(
            "join a group, wrong group password",
            [] { return CmdJoinGroup(kDemo, kDemoPassword, "600001", "123456"); }, 214),
        Succeeds(
            "query the group", [&] { return CmdQueryGroup(kPoor, kPoorPassword, a, b, c); },
            "成功13900139000,"),
        Refused(
            "query the group, wrong password", [&] { return CmdQueryGroup(kPoor, "x", a, b, c); },
            178),
        Succeeds("feedback", [] { return CmdFeedback(kDemo, kDemoPassword, "声音很清楚"); }),
        Refused(
            "feedback, empty", [] { return CmdFeedback(kDemo, kDemoPassword, "  "); }, 183),
        SucceedsWith(
            "package types", [] { return CmdBusinessNote(kDemo, kDemoPassword, "7"); },
            "成功M30,30元包月300分钟;"),
        Refused(
            "description of an unknown service",
            [] { return CmdBusinessNote(kDemo, kDemoPassword, "9"); }, 197),
        Succeeds("partner sites", [&] { return CmdBusinessWebsites(kDemo, kDemoPassword, a); }),
        Refused(
            "partner sites, wrong password", [&] { return CmdBusinessWebsites(kDemo, "x", a); },
            221),
    };
}

// Each case on a fresh platform, so that no case sees what another changed.
TEST(ClientOperationsTable, EachOperationSucceedsOrIsRefusedWithItsCode) {
    // The expected success messages are in Simplified Chinese, so the language is set to match
    // before any row runs.
    ClientState.language = "简体中文";
    Unread unread;
    // A fresh folder and server for each row keeps changes from one row, such as a changed
    // password or a used recharge card, out of the next.
    for (const auto& c : Cases(unread)) {
        TempDir fresh;
        PlatformProcess server(fresh.path() / "platform.db");
        ASSERT_TRUE(server.listening());
        PlatformClient client(server.url(), std::chrono::seconds(10));
        // Each row installs its own client, replacing the previous row's pointer before any Cmd
        // call uses it.
        UsePlatformClient(&client);
        const std::string message = c.run();
        // A refusal must equal the client's text for that code exactly. A prefix row needs only a
        // matching start, and any other success must match whole.
        if (c.refusal != 0) {
            EXPECT_EQ(message, ResultText(c.refusal)) << c.name;
        } else if (c.prefix) {
            EXPECT_TRUE(message.starts_with(c.expected)) << c.name << ": " << message;
        } else {
            EXPECT_EQ(message, c.expected) << c.name;
        }
    }
    // Clears the global client and state so later tests do not inherit this one's.
    UsePlatformClient(nullptr);
    ClientState = ClientStateRecord();
}

TEST_F(ClientOperationsTest, SignInHandsOverTheAccountItsLevelAndTheSipServer) {
    std::string account, sipServer, userType, mobile;
    // Signs in with the bound mobile instead of the account number; the account output still
    // returns kDemo.
    ASSERT_EQ(CmdLogin("13800138000", kDemoPassword, account, sipServer, userType, mobile), "成功");
    EXPECT_EQ(account, kDemo);
    EXPECT_FALSE(sipServer.empty());
    EXPECT_EQ(mobile, "13800138000");
    // userType is a level code that UserLevelName turns into a name for each language.
    EXPECT_EQ(UserLevelName(userType, "简体中文"), "会员");
    EXPECT_EQ(UserLevelName(userType, "English"), "Member");

    // Applies for service 4 with a forwarding number. The next sign-in is what copies that number
    // into ClientState.transPhone.
    ASSERT_TRUE(IsSuccess(CmdApplyBusiness(kDemo, kDemoPassword, "4", "1", "13500135000", "")));
    CmdLogin(kDemo, kDemoPassword, account, sipServer, userType, mobile);
    EXPECT_EQ(ClientState.transPhone, "13500135000");
    // HasBusiness asks the platform: service 4 was just granted, while service 1 is not held on
    // this fresh database.
    EXPECT_TRUE(HasBusiness(kDemo, kDemoPassword, "4"));
    EXPECT_FALSE(HasBusiness(kDemo, kDemoPassword, "1"));
}

TEST_F(ClientOperationsTest, ListsAndDescriptionsArriveInTheClientsLanguage) {
    ClientState.language = "English";
    // GetBusinessNote takes only the service number, so the account and password come from
    // ClientState.
    ClientState.account = kDemo;
    ClientState.password = kDemoPassword;
    // Starts with a placeholder so the check proves the note was overwritten.
    std::string note = "unchanged";
    ASSERT_TRUE(GetBusinessNote("5", note));
    EXPECT_EQ(note, "Roaming: 5 yuan a month, no further roaming fees.");
    std::string sites;
    ASSERT_EQ(CmdBusinessWebsites(kDemo, kDemoPassword, sites), "成功");
    EXPECT_TRUE(sites.starts_with("Games,http://games.example.com/;")) << sites;

    // After the switch, the next request returns the ad content in Traditional Chinese.
    ClientState.language = "繁體中文";
    std::string title, content;
    ASSERT_EQ(CmdAdContent("7", title, content), "成功");
    EXPECT_EQ(title, "新用戶禮包");
}

TEST_F(ClientOperationsTest, ARegisteredAccountSignsInWithItsGeneratedPassword) {
    const std::string message =
        CmdAutoRegister("xgl6134", "Talvoro", "13600136000", "2.0.0", "86", "", kDemo);
    ASSERT_TRUE(IsSuccess(message)) << message;
    // After the success text, the message carries tab-separated fields: the new account first,
    // then its generated password.
    const std::string fields(AfterSuccess(message));
    const auto tab = fields.find('\t');
    const std::string account = fields.substr(0, tab);
    // Takes the text between the first two tabs. If there is no second tab, the npos-based length
    // runs to the end of the string.
    const std::string password = fields.substr(tab + 1, fields.find('\t', tab + 1) - tab - 1);
    std::string signedIn, sipServer, userType, mobile;
    EXPECT_EQ(CmdLogin(account, password, signedIn, sipServer, userType, mobile), "成功");
    EXPECT_EQ(mobile, "13600136000");
}

// One client, one database file, and a server that is stopped, killed and started again.
TEST(ClientOperationsAcrossRestarts, StateSurvivesStopAndKill) {
    TempDir dir;
    ClientState.language = "简体中文";
    // Each call starts a server on the same database file and installs a fresh client for the
    // body. It then stops the server cleanly, expecting status 0, or kills it, so later calls show
    // what persisted.
    auto withServer = [&](const std::function<void()>& body, bool kill) {
        PlatformProcess server(dir.path() / "platform.db");
        ASSERT_TRUE(server.listening());
        PlatformClient client(server.url(), std::chrono::seconds(10));
        UsePlatformClient(&client);
        body();
        UsePlatformClient(nullptr);
        if (kill) {
            server.Kill();
        } else {
            EXPECT_EQ(server.Stop(), 0);
        }
    };
    // First run: changes the password and adds a family number under the new password, then stops
    // normally.
    withServer(
        [] {
            EXPECT_EQ(CmdChangePassword(kDemo, kDemoPassword, "secret7"), "成功");
            EXPECT_EQ(CmdAddFamilyPhone(kDemo, "secret7", "13500135000"), "成功");
        },
        false);
    // Second run: the old password is refused and the new one works, so the change persisted. A
    // card recharge is made, and the server is killed with no clean stop.
    withServer(
        [] {
            std::string account, sipServer, userType, mobile;
            EXPECT_EQ(CmdLogin(kDemo, kDemoPassword, account, sipServer, userType, mobile),
                      ResultText(221));
            EXPECT_EQ(CmdLogin(kDemo, "secret7", account, sipServer, userType, mobile), "成功");
            EXPECT_EQ(CmdCardRecharge(kDemo, "1000000001", "111111"), "成功");
        },
        true);
    withServer(
        [] {
            // 50.00 at the start plus one recharge gives 150.00, so the recharge written just
            // before the kill survived, worth 100.00 by that arithmetic.
            EXPECT_TRUE(CmdQueryBalance(kDemo, "secret7").starts_with("成功余额:150.00 "));
            EXPECT_EQ(CmdQueryFamilyPhones(kDemo, "secret7"), "成功13500135000,");
            // The same card is refused a second time, so its use was also stored before the kill.
            EXPECT_EQ(CmdCardRecharge(kDemo, "1000000001", "111111"), ResultText(35));
        },
        false);
    ClientState = ClientStateRecord();
}

// The platform killed while it holds a request unanswered (stopped, then SIGKILL): the
// operation ends with the network-failure text long before the read time-out, and the same
// client succeeds once the platform is back on its port.
TEST(PlatformKilledDuringARequest, AnswersWithTheNetworkFailureAndStaysUsable) {
    using namespace std::chrono_literals;
    // Long enough that a request which ended only on the read time-out would clearly miss the
    // check at half of it.
    constexpr auto kReadTimeout = 60s;
    TempDir dir;
    ClientState.language = "简体中文";
    auto server = std::make_unique<PlatformProcess>(dir.path() / "platform.db");
    ASSERT_TRUE(server->listening());
    // Kept so every restarted server listens on the port the client still points at.
    const QString port = QString::number(server->port());
    PlatformClient client(server->url(), kReadTimeout);
    UsePlatformClient(&client);
    const OperationCase cases[] = {
        Succeeds("sign-in",
                 [] {
                     std::string account, sipServer, userType, mobile;
                     return CmdLogin(kDemo, kDemoPassword, account, sipServer, userType, mobile);
                 }),
        SucceedsWith(
            "balance", [] { return CmdQueryBalance(kDemo, kDemoPassword); }, "成功余额:"),
        Succeeds("recharge", [] { return CmdCardRecharge(kDemo, "1000000001", "111111"); }),
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = static_cast<pid_t>(server->pid());
        // SIGSTOP freezes the server so the request waits unanswered. The thread then sends
        // SIGKILL after 300 ms, while the call is still blocked.
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        std::thread killer([pid] {
            std::this_thread::sleep_for(300ms);
            ::kill(pid, SIGKILL);
        });
        const auto start = std::chrono::steady_clock::now();
        const std::string answer = c.run();
        const auto took = std::chrono::steady_clock::now() - start;
        killer.join();
        // Lets the wrapper clean up the process that SIGKILL already ended, before it is replaced.
        server->Kill();
        EXPECT_EQ(answer, ResultText(kTransportFailure));
        // Finishing in under 30 s shows the client saw the dropped connection rather than waiting
        // out the read time-out.
        EXPECT_LT(took, kReadTimeout / 2) << "the kill was not noticed";

        server = std::make_unique<PlatformProcess>(dir.path() / "platform.db",
                                                   QStringList{"--port", port});
        ASSERT_TRUE(server->listening());
        // The same untouched client reaches the restarted server. Only the start is compared, so
        // the balance row passes whatever the amount.
        EXPECT_TRUE(c.run().starts_with(c.expected));
    }
    UsePlatformClient(nullptr);
    // Resets the global client and state so later tests do not inherit this one's.
    ClientState = ClientStateRecord();
}

}  // namespace
}  // namespace talvoro::test
