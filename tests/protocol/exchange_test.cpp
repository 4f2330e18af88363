/*
 * Drives SendCommand against a scripted loopback platform and checks both what goes onto the wire
 * and what comes back in the request record. ExchangeTest::Send builds a TCOMM_REQUEST from a
 * command, its success code and its parameters, then sends it through the client the fixture
 * registered and returns the filled record. Tests read ReplayStatus, ReplayMessage, ReplayLen and
 * Response from that record, or inspect the requests the platform captured. Each test scripts the
 * platform's answer before sending. A test that switches clients with UsePlatformClient must do so
 * before its next Send. FullListener and Hex support the time-out checks and the byte-level
 * checks.
 */
#include "protocol/exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/result_text.h"
#include "protocol_fixture.h"

namespace talvoro {
namespace {

using test::LoopbackPlatform;
using test::ResponseBody;
using namespace std::chrono_literals;

class ExchangeTest : public test::ProtocolFixture {
  protected:
    // Copies the parameters in order into paramin, counting them in paramcount, so an empty list
    // sends no parameters. The copy returned is taken after SendCommand has filled in its reply
    // fields.
    TCOMM_REQUEST Send(std::uint8_t command, std::uint8_t commandOK,
                       std::initializer_list<TCOMM_PARAMETER> params) {
        TCOMM_REQUEST request;
        request.command = command;
        request.commandOK = commandOK;
        for (const auto& param : params)
            request.paramin[request.paramcount++] = param;
        SendCommand(request);
        return request;
    }
};

// A loopback port whose listener takes no connection and whose queue is full, so that
// the kernel drops every further SYN: a server that never answers the connection.
class FullListener {
  public:
    // Binds to port 0 on loopback, so the kernel picks a free port, which getsockname then reads
    // back. A backlog of 0 and three connects that are never accepted fill the queue. A failed
    // setup step records a test failure, but construction still goes on.
    FullListener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_, any, length) != 0 || ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, any, &length) != 0)
            ADD_FAILURE() << "no listener";
        port_ = ntohs(address.sin_port);
        // The sockets are non-blocking, so a connect whose handshake cannot finish does not stall
        // the constructor. The connect results are ignored on purpose.
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, any, length);
        }
    }
    ~FullListener() {
        for (int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    // listener_ is created in its member initializer because the constructor body uses it straight
    // away. It is declared before fillers_ and port_.
    int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int fillers_[3] = {};
    int port_ = 0;
};

// Writes each byte as two upper-case hex digits and a space, so bytes 0x01 0xAB give "01 AB " and
// an empty input gives an empty string. buffer holds those three characters plus the terminator.
std::string Hex(const std::string& bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", c);
        out += buffer;
    }
    return out;
}

TEST_F(ExchangeTest, PostsTheMessageAsTheOnlyBodyOfAnHttp10Request) {
    platform_.Script({.body = ResponseBody(40, 141, {})});
    const auto request = Send(40, 141, {{"Ad_code", "12"}});

    EXPECT_EQ(request.ReplayMessage, "成功");
    const auto received = platform_.Requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(Hex(received[0].body),
              "D6 01 23 00 28 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "30 02 00 31 32 47 05 00 7A 68 2D 63 6E 6D ");
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].version, "HTTP/1.0");
    EXPECT_EQ(received[0].path, "/");
    // Copying the headers into an ordered map makes the check ignore header order while still
    // failing on any extra or missing header.
    std::map<std::string, std::string> headers(received[0].headers.begin(),
                                               received[0].headers.end());
    EXPECT_EQ(headers, (std::map<std::string, std::string>{
                           {"Accept", "text/html, */*"},
                           {"Content-Length", "35"},
                           {"Content-Type", "application/octet-stream"},
                           {"Host", platform_.url().substr(7)},
                           {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"},
                       }));
}

// The current language picks the Accept-Language value, which goes last after the two parameters.
// Both listed spellings of the Traditional name give zh-tw, while an empty or unknown language
// falls back to zh-cn.
TEST_F(ExchangeTest, AppendsTheAcceptLanguageOfTheCurrentLanguage) {
    const std::pair<std::string, std::string> cases[] = {
        {"简体中文", "zh-cn"}, {"繁體中文", "zh-tw"}, {"繁体中文", "zh-tw"},
        {"English", "en-us"},  {"", "zh-cn"},         {"Deutsch", "zh-cn"},
    };
    for (const auto& [language, value] : cases) {
        ClientState.language = language;
        Send(5, 38, {{"User-Name", "8001"}, {"User-Password", "pw"}});
    }
    // Received decodes the requests in the order they were sent, so request i lines up with
    // cases[i].
    const auto received = Received();
    ASSERT_EQ(received.size(), std::size(cases));
    for (std::size_t i = 0; i < received.size(); ++i) {
        ASSERT_EQ(received[i].attributes.size(), 3u);
        EXPECT_EQ(received[i].attributes.back(),
                  (WireAttribute{AttrTypeOf("Accept-Language"), cases[i].second}))
            << cases[i].first;
    }
}

// The reported status is the first code found in the body, whatever its byte width, even when it
// differs from the commandOK sent (220). The message is the ResultText of that code. The raw body
// is kept in Response, with ReplayLen as its length.
TEST_F(ExchangeTest, TellsSuccessOnlyByTheCommandsOwnCode) {
    struct Case {
        const char* what;
        std::string body;
        std::int32_t status;
        std::string message;
    };
    const std::string oneByte = ResponseBody(57, 220, {});
    // Keeps one of the four code value bytes, then rewrites the total length at offset 2 and sets
    // the value length the code claims at offset 22 to 1, so the body stays well formed.
    std::string singleByte = oneByte;  // Replay-Status written with one byte: DC
    singleByte.erase(25, 3);
    singleByte[2] = static_cast<char>(singleByte.size());
    singleByte[22] = 1;
    // A second code attribute is inserted before the final byte and the total length is fixed, so
    // the body carries two codes. The first one, 38, must decide the result.
    std::string twice = ResponseBody(57, 38, {{"User-Name", "x"}});
    twice.insert(twice.size() - 1, std::string("\x03\x01\x00\xDC", 4));
    twice[2] = static_cast<char>(twice.size());
    const Case cases[] = {
        {"four-byte code", oneByte, 220, "成功"},
        {"one-byte code", singleByte, 220, "成功"},
        {"first of two codes", twice, 38, "查询余额成功"},
        {"another success text", ResponseBody(57, 221, {}), 221, "登陆失败，账户或者密码错误"},
    };
    for (const auto& c : cases) {
        platform_.Script({.body = c.body});
        const auto request = Send(57, 220, {{"User-Name", "a"}});
        EXPECT_EQ(request.ReplayStatus, c.status) << c.what;
        EXPECT_EQ(request.ReplayMessage, c.message) << c.what;
        EXPECT_EQ(request.ReplayLen, static_cast<int>(c.body.size())) << c.what;
        EXPECT_EQ(std::string(request.Response.begin(), request.Response.end()), c.body);
    }
}

// Transport-level failures (a non-200 status, a redirect included, or an oversized answer) give
// status 999 with the language file's network text and drop the body. A 200 answer that does not
// parse gives code 0 with its unknown-code text and keeps the body.
TEST_F(ExchangeTest, TurnsEveryFailureIntoAResultWithoutThrowing) {
    struct Case {
        const char* what;
        LoopbackPlatform::Answer answer;
        std::int32_t status;
        std::string message;
        bool keepsBody;
    };
    // The code attribute claims 9 value bytes; the body ends after one.
    const std::string truncated = std::string("\xD6\x01\x19\x00\x39", 5) + std::string(16, '\0') +
                                  std::string("\x03\x09\x00\xDC", 4);
    const Case cases[] = {
        {"HTTP 500",
         {.status = 500, .body = ResponseBody(57, 220, {})},
         999,
         kNetworkFailure,
         false},
        {"answer beyond the size limit",
         {.body = ResponseBody(57, 220, {}) + std::string(PlatformClient::kMaxAnswerSize, 'x')},
         999,
         kNetworkFailure,
         false},
        {"redirect",
         {.status = 302, .body = ResponseBody(57, 220, {})},
         999,
         kNetworkFailure,
         false},
        {"empty body", {.body = ""}, 0, "系统不能识别的错误代码，代码=[0]", true},
        {"not a message",
         {.body = "<html>hello</html>"},
         0,
         "系统不能识别的错误代码，代码=[0]",
         true},
        {"code runs past the body",
         {.body = truncated},
         0,
         "系统不能识别的错误代码，代码=[0]",
         true},
    };
    for (const auto& c : cases) {
        platform_.Script(c.answer);
        const auto request = Send(57, 220, {{"User-Name", "a"}});
        EXPECT_EQ(request.ReplayStatus, c.status) << c.what;
        EXPECT_EQ(request.ReplayMessage, c.message) << c.what;
        EXPECT_EQ(request.ReplayLen, c.keepsBody ? static_cast<int>(c.answer.body.size()) : 0)
            << c.what;
        // Response always has exactly ReplayLen bytes, so a dropped body leaves Response empty.
        EXPECT_EQ(request.Response.size(), static_cast<std::size_t>(request.ReplayLen)) << c.what;
    }
}

// A platform that is created and then destroyed leaves a loopback port with nothing listening, so
// the connect fails. Sending with no client registered gives the same status.
TEST_F(ExchangeTest, FailsAsTransportFailureWithoutAPlatform) {
    std::string closedPort;
    {
        LoopbackPlatform gone;
        closedPort = gone.url();
    }
    PlatformClient nowhere(closedPort, 5s);
    UsePlatformClient(&nowhere);
    auto request = Send(5, 38, {{"User-Name", "a"}});
    EXPECT_EQ(request.ReplayStatus, kTransportFailure);
    EXPECT_EQ(request.ReplayMessage, kNetworkFailure);
    EXPECT_EQ(request.ReplayLen, 0);

    UsePlatformClient(nullptr);
    request = Send(5, 38, {{"User-Name", "a"}});
    EXPECT_EQ(request.ReplayStatus, kTransportFailure);
}

// Destroying the registered client resets CurrentPlatformClient to null.
TEST_F(ExchangeTest, ForgetsAClientThatIsDestroyed) {
    {
        PlatformClient shortLived(platform_.url(), 5s);
        UsePlatformClient(&shortLived);
    }
    EXPECT_EQ(CurrentPlatformClient(), nullptr);
}

// With a 500 ms read time-out, an answer whose first byte comes after 1.5 s fails. A body sent
// with 25 ms gaps succeeds even though the whole transfer takes more than 500 ms, which the
// elapsed-time check confirms.
TEST_F(ExchangeTest, WaitsForEachPieceOfTheAnswerOnlyAsLongAsTheReadTimeOut) {
    PlatformClient hasty(platform_.url(), 500ms);
    UsePlatformClient(&hasty);
    const std::string body = ResponseBody(5, 38, {});

    // Slow to start: the answer comes after the read time-out.
    platform_.Script({.body = body, .delay = 1500ms});
    EXPECT_EQ(Send(5, 38, {}).ReplayStatus, kTransportFailure);

    // Trickling: each byte within the time-out, the whole answer well beyond it.
    platform_.Script({.body = body, .gap = 25ms});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(5, 38, {}).ReplayMessage, "成功");
    EXPECT_GT(std::chrono::steady_clock::now() - start, 500ms);
}

// The window waits for an exchange: whatever the server does, it ends after connecting
// plus one read time-out, here 0.8 s; without a bound these would take minutes.
TEST_F(ExchangeTest, EndsAfterTheConnectAndReadTimeOutsWhateverTheServerDoes) {
    using Clock = std::chrono::steady_clock;
    FullListener unanswered;
    struct Case {
        const char* what;
        std::string url;
    } cases[] = {
        {"trickling forever, each byte within the read time-out", platform_.url()},
        {"connection never answered", unanswered.url()},
    };
    // 600 bytes at 200 ms each would take two minutes, and every gap is shorter than either
    // time-out given to the client.
    platform_.Script({.body = std::string(600, 'x'), .gap = 200ms});
    for (const auto& c : cases) {
        PlatformClient bounded(c.url, 500ms, 300ms);
        UsePlatformClient(&bounded);
        const auto start = Clock::now();
        EXPECT_EQ(Send(5, 38, {}).ReplayStatus, kTransportFailure) << c.what;
        // 5 s leaves room for scheduling over the 0.8 s bound while still catching a wait that
        // never ends.
        EXPECT_LT(Clock::now() - start, 5s) << c.what;
    }
}

// A cookie set by the first answer comes back on the next request from the same client. A newly
// created client starts without it.
TEST_F(ExchangeTest, KeepsCookiesForTheLifeOfTheClient) {
    platform_.Script({.body = ResponseBody(5, 38, {}), .setCookie = "session=abc42"});
    Send(5, 38, {});
    Send(5, 38, {});
    PlatformClient fresh(platform_.url(), 5s);
    UsePlatformClient(&fresh);
    Send(5, 38, {});

    const auto received = platform_.Requests();
    ASSERT_EQ(received.size(), 3u);
    const auto cookie = [&](std::size_t i) {
        const auto it = received[i].headers.find("Cookie");
        return it == received[i].headers.end() ? std::string("(none)") : it->second;
    };
    EXPECT_EQ(cookie(0), "(none)");
    EXPECT_EQ(cookie(1), "session=abc42");
    EXPECT_EQ(cookie(2), "(none)");
}

// A 70000-character parameter is refused with kRequestTooLong and the too-long text. A request
// whose paramcount equals kParamSlots is refused as a transport failure. Neither request reaches
// the platform.
TEST_F(ExchangeTest, RefusesARequestTheMessageCannotHoldBeforeSendingIt) {
    const auto oversize = Send(26, 88, {{"Card-No", std::string(70000, '1')}});
    EXPECT_EQ(oversize.ReplayStatus, kRequestTooLong);
    EXPECT_EQ(oversize.ReplayMessage, kTooLong);

    TCOMM_REQUEST full;
    full.paramcount = kParamSlots;
    SendCommand(full);
    EXPECT_EQ(full.ReplayStatus, kTransportFailure);
    EXPECT_TRUE(platform_.Requests().empty());
}

// Surrounding blanks are accepted. Empty, zero, negative, non-numeric, suffixed and out-of-range
// text all fall back to 40 seconds.
TEST(ReadTimeout, CountsWholeSecondsFromTheSetting) {
    const std::pair<std::string, int> cases[] = {
        {"40", 40}, {"", 40},    {"5", 5},   {" 12 ", 12},        {"0", 40},
        {"-3", 40}, {"abc", 40}, {"7s", 40}, {"99999999999", 40},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(ReadTimeoutOf(text).count(), seconds) << text;
}

}  // namespace
}  // namespace talvoro
