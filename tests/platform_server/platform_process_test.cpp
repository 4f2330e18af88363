// talvoro-platformd as a process: its command line, its log, and how it stands up to bad
// input and to several clients at once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <random>
#include <thread>

#include "protocol/codec.h"
#include "support/platform_process.h"
#include "support/temp_dir.h"

namespace talvoro::test {
namespace {

// Demo account that later tests expect to sign in with code 220; kept const and copied through
// With so no test changes it for another.
const Attributes kDemo = {{"User-Name", "80000001"}, {"User-Password", "123456"}};

// Takes base by value and appends more after it, so kDemo stays untouched and its attributes come
// first in the request.
Attributes With(Attributes base, const Attributes& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

class PlatformProcessTest : public ::testing::Test {
  protected:
    // Every test fixture has its own TempDir, so each test starts a server on a database file no
    // other test has used.
    std::filesystem::path Database() const { return dir_.path() / "platform.db"; }
    TempDir dir_;
};

// Bodies that are not messages, messages the platform cannot use, and a stalled client.
TEST_F(PlatformProcessTest, BadInputNeverStopsTheAnswers) {
    PlatformProcess server(Database());
    ASSERT_TRUE(server.listening());
    const int port = server.port();
    // A valid sign-in message that the bodies below cut short or overwrite byte by byte, so each
    // broken variant differs from a good message in one place.
    const std::string login = RequestMessage(57, kDemo);

    // A client that sends half a request and waits must not hold the others up.
    httplib::Client stalled("127.0.0.1", port);
    // Declares a Content-Length of 100 but sends no body, so this send blocks inside the server's
    // read until stalled.stop() below ends it.
    std::thread stalledClient([&] {
        httplib::Request partial;
        partial.method = "POST";
        partial.path = "/";
        partial.set_header("Content-Length", "100");
        stalled.send(partial);
    });

    std::vector<std::string> bodies = {
        "",
        "hello",
        login.substr(0, login.size() - 1),          // no end byte
        login.substr(0, 21),                        // header only
        std::string(login).replace(0, 1, "\xD7"),   // wrong start byte
        std::string(login).replace(2, 1, "\x10"),   // length field off
        std::string(login).replace(22, 1, "\x7F"),  // attribute longer than the message
        std::string(70000, '\xD6'),                 // above the largest message
    };
    // The fixed seed gives the same 300 bodies on every run, so a failing body can be reproduced;
    // lengths run from 0 to 119 bytes.
    std::mt19937 random(20261212);
    for (int i = 0; i < 300; ++i) {
        std::string body(random() % 120, '\0');
        for (auto& byte : body)
            byte = static_cast<char>(random());
        // Every third body longer than four bytes gets a fixed two-byte prefix in place of its
        // first two random bytes, so not all random input fails at the first byte.
        if (i % 3 == 0 && body.size() > 4) body.replace(0, 2, "\xD6\x01");
        bodies.push_back(body);
    }
    // Each body must get 200 or a 4xx status; a 5xx or a dropped connection fails the test, and a
    // 200 must carry a positive reply code.
    for (const auto& body : bodies) {
        const HttpResult result = PostBody(port, body);
        ASSERT_TRUE(result.status == 200 || (result.status >= 400 && result.status < 500))
            << result.status;
        if (result.status == 200) {
            EXPECT_GT(ParseReply(result.body).code, 0);
        }
    }
    // Well-formed, but an unknown command and an unknown attribute.
    EXPECT_EQ(Exchange(port, 200, kDemo).code, 203);
    const std::vector<WireAttribute> unknown = {{99, "x"}};
    // Attribute type 99 is passed as a raw WireAttribute because it has no name in Attributes.
    const auto unknownAttribute = EncodeMessage(57, unknown);
    EXPECT_EQ(
        ParseReply(
            PostBody(port, std::string(unknownAttribute->begin(), unknownAttribute->end())).body)
            .code,
        203);

    // A normal sign-in must still succeed after all the bad bodies, while the stalled client is
    // still connected.
    EXPECT_EQ(Exchange(port, 57, kDemo).code, 220);
    EXPECT_TRUE(server.running());
    // stop() must come before join(), since the thread is blocked in send until its connection is
    // closed.
    stalled.stop();
    stalledClient.join();
}

TEST_F(PlatformProcessTest, SeveralClientsAtOnceAreEachAnsweredOnce) {
    PlatformProcess server(Database());
    ASSERT_TRUE(server.listening());
    constexpr int kClients = 8;
    constexpr int kMessages = 20;
    std::vector<std::thread> clients;
    // Atomic because all eight threads increment it at once.
    std::atomic<int> sent{0};
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            for (int i = 0; i < kMessages; ++i) {
                // 8 clients × 20 messages = 160 requests for command 24, and a request is counted
                // only when its reply code is 93.
                const auto reply = Exchange(
                    server.port(), 24, With(kDemo, {{"Callees", "13500135000"}, {"Msg", "hi"}}));
                if (reply.code == 93) ++sent;
            }
        });
    }
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(sent, kClients * kMessages);
    // 160 messages at 0.12: the gift of 10.00 first, then 9.20 of the balance.
    const auto balance = Exchange(server.port(), 5, kDemo);
    // 50.00 - 9.20 = 40.80; a message charged twice or not at all would leave a different balance.
    EXPECT_EQ(balance.Value("User-Balance"), "40.80");
    EXPECT_EQ(balance.Value("Gift-Balance"), "0.00");
}

TEST_F(PlatformProcessTest, LogsEachRequestAsOneJsonLine) {
    const auto log = dir_.path() / "requests.jsonl";
    {
        // The server lives only inside this block, so it has stopped before the log is read.
        PlatformProcess server(Database(), {"--log", QString::fromStdString(log.string())});
        ASSERT_TRUE(server.listening());
        // The Chinese text checks that the log keeps non-ASCII message text intact.
        Exchange(server.port(), 24, With(kDemo, {{"Callees", "13500135000"}, {"Msg", "你好"}}));
        PostBody(server.port(), "garbage");
        Exchange(server.port(), 2,
                 {{"Card-No", "1000000001"}, {"Card-pwd", "111111"}, {"User-Name", "80000001"}});
        Exchange(server.port(), 6,
                 With(kDemo, {{"User-New-Password", "s3cret77"},
                              {"User-New-Password-Confirm", "s3cret77"}}));
        Exchange(server.port(), 26,
                 {{"Card-No", "6222020200112233445"},
                  {"User-Name", "80000001"},
                  {"Pay-Money", "10.00"},
                  {"Pay-Channel", "IVR"},
                  {"cvv", "123"}});
    }
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    // Only the owner may read or write the log file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = ReadFileBytes(log);
    // No password, card password, new password or bank card number may appear anywhere in the raw
    // log text.
    for (const char* secret : {"123456", "111111", "s3cret77", "6222020200112233445"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;

    // trimmed() drops the final newline so that split yields one entry per request: five requests,
    // five lines, the garbage body included.
    const QList<QByteArray> lines = QByteArray::fromStdString(text).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5);
    const QJsonObject sms = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(sms["command"].toInt(), 24);
    EXPECT_EQ(sms["result"].toInt(), 93);
    EXPECT_EQ(sms["attributes"].toObject()["Msg"].toString(), QString("你好"));
    EXPECT_EQ(sms["attributes"].toObject()["User-Name"].toString(), QString("80000001"));
    const QJsonObject garbage = QJsonDocument::fromJson(lines[1]).object();
    // A body that is not a message is logged with its HTTP status under "http".
    EXPECT_EQ(garbage["http"].toInt(), 400);
    const QJsonObject recharge =
        QJsonDocument::fromJson(lines[2]).object()["attributes"].toObject();
    // The prepaid card number stays readable while its password is masked, whereas the bank card
    // number in the last entry is masked too.
    EXPECT_EQ(recharge["Card-No"].toString(), QString("1000000001"));
    EXPECT_EQ(recharge["Card-pwd"].toString(), QString("***"));
    const QJsonObject change = QJsonDocument::fromJson(lines[3]).object();
    EXPECT_EQ(change["attributes"].toObject()["User-New-Password"].toString(), QString("***"));
    // A password change masks the old password as well as the new one.
    EXPECT_EQ(change["attributes"].toObject()["User-Password"].toString(), QString("***"));
    const QJsonObject bankCard = QJsonDocument::fromJson(lines[4]).object();
    EXPECT_EQ(bankCard["result"].toInt(), 88);
    EXPECT_EQ(bankCard["attributes"].toObject()["Card-No"].toString(), QString("***"));
}

// The database and the folder made for it are the user's alone, whatever the umask.
TEST_F(PlatformProcessTest, KeepsItsDatabaseOwnerOnly) {
    const auto folder = dir_.path() / "state";
    // With umask 0 the server inherits no restriction, so owner-only modes can come only from the
    // server itself; the folder does not exist yet and the server must create it.
    const mode_t umask = ::umask(0);
    {
        PlatformProcess server(folder / "platform.db");
        ::umask(umask);
        ASSERT_TRUE(server.listening());
        // The sign-in makes the server use its database before the modes are checked.
        Exchange(server.port(), 57, kDemo);
    }
    struct Case {
        std::filesystem::path path;
        mode_t mode;
    } cases[] = {{folder, 0700}, {folder / "platform.db", 0600}};
    for (const Case& c : cases) {
        struct stat st {};
        ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
    }
}

TEST_F(PlatformProcessTest, SipServerOfTheCommandLineIsHandedOutAtSignIn) {
    PlatformProcess server(Database(), {"--sip", "sip.example.net:5070"});
    ASSERT_TRUE(server.listening());
    // The value given to --sip comes back unchanged in the sign-in reply.
    EXPECT_EQ(Exchange(server.port(), 57, kDemo).Value("ip_voice_server"), "sip.example.net:5070");
}

TEST_F(PlatformProcessTest, OnlinePaymentPageCreditsTheAccount) {
    PlatformProcess server(Database());
    ASSERT_TRUE(server.listening());
    const auto order = Exchange(server.port(), 26,
                                {{"Card-No", ""},
                                 {"Card-pwd", ""},
                                 {"User-Name", "80000001"},
                                 {"Pay-Money", "25"},
                                 {"Pay-Channel", "BANK"}});
    ASSERT_EQ(order.code, 88);
    // With empty card fields the order reply points the client to this server's own /pay page.
    EXPECT_EQ(order.Value("Replay-Message"), server.url() + "/pay");
    httplib::Client browser("127.0.0.1", server.port());
    const auto page = browser.Get(("/pay?orderid=" + order.Value("orderid")).c_str());
    ASSERT_TRUE(page);
    // The page shows the amount in two-decimal form, "25" becoming "25.00".
    EXPECT_NE(page->body.find("25.00"), std::string::npos);
    const auto paid = browser.Post("/pay", "orderid=" + order.Value("orderid"),
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(paid);
    // The form post pays the order: 50.00 + 25.00 = 75.00.
    EXPECT_EQ(Exchange(server.port(), 5, kDemo).Value("User-Balance"), "75.00");
    EXPECT_EQ(browser.Get("/pay?orderid=999")->status, 404);
}

struct CommandLineCase {
    const char* name;
    // Arguments only; the program path comes from PlatformProgram().
    QStringList arguments;
    int exitCode;
    // Text that must appear somewhere in the program's standard error.
    const char* message;
};

TEST_F(PlatformProcessTest, UnusableCommandLinesAreRefusedWithAReason) {
    // A plain text file used both as a file that is not a database and as an unusable certificate
    // and key.
    WriteFileBytes(dir_.path() / "notes.txt", "these are not tables");
    const QString notes = QString::fromStdString((dir_.path() / "notes.txt").string());
    // Holds a port open so that the "port taken" case can ask for that same port.
    PlatformProcess running(Database());
    ASSERT_TRUE(running.listening());
    // In these cases, argument errors exit with 2, while failures to open, write or listen with
    // valid arguments exit with 1.
    const CommandLineCase cases[] = {
        {"no database", {"--port", "0"}, 2, "database file is missing"},
        {"bad port", {"--port", "70000", "x.db"}, 2, "--port"},
        {"bad sip server", {"--sip", "host:port", "x.db"}, 2, "--sip"},
        {"missing value", {"x.db", "--log"}, 2, "--log needs a value"},
        {"not a database", {"--port", "0", notes}, 1, "not a database"},
        {"log not writable",
         {"--port", "0", "--log", "no/such/folder/log", "x.db"},
         1,
         "cannot append"},
        {"certificate without key", {"--tls-cert", notes, "x.db"}, 2, "go together"},
        {"unusable certificate",
         {"--port", "0", "--tls-cert", notes, "--tls-key", notes, "x.db"},
         1,
         "cannot use the certificate"},
        {"port taken", {"--port", QString::number(running.port()), "other.db"}, 1, "cannot listen"},
    };
    for (const auto& c : cases) {
        QProcess process;
        // Relative paths such as x.db and no/such/folder/log resolve inside the temporary folder.
        process.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
        process.start(PlatformProgram(), c.arguments);
        // A program that keeps running for ten seconds fails this case instead of hanging the
        // test.
        ASSERT_TRUE(process.waitForFinished(10000)) << c.name;
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.name;
        EXPECT_TRUE(process.readAllStandardError().contains(c.message)) << c.name;
    }
}

}  // namespace
}  // namespace talvoro::test
