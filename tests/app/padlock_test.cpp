// The padlock beside the talk time with the real engine and the local SIP line: shown for
// SRTP whose keys travelled inside TLS, not for SRTP whose keys anyone on the path could
// read from the SIP messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine_window_fixture.h"
#include "support/far_end.h"
#include "support/loopback_capture.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

constexpr const char* kFarEndNumber = "90000001";

bool Contains(const std::vector<std::uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A call's answer that reached the client in the clear over UDP with SRTP keys in it.
bool ClearSrtpAnswer(const test::UdpDatagram& datagram) {
    return !datagram.sent && Contains(datagram.payload, "SIP/2.0 200") &&
           Contains(datagram.payload, " INVITE\r\n") && Contains(datagram.payload, "a=crypto:");
}

// The line asks for no password, so that a second engine can register on it as the far end.
class PadlockTest : public test::EngineWindowTest {
  protected:
    PadlockTest() : EngineWindowTest({"speaker"}, "") {}

    // Dials `number` and waits until the talk time has been shown twice, by when the
    // padlock shows what the engine knows of the call.
    void Talk(const QString& number) {
        Dial(number);
        ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipconnected; }));
        QStringList shown;
        ASSERT_TRUE(WaitFor([&] {
            const QString hint = Panel()->RzLabelSipHint->text();
            if (!shown.contains(hint)) shown << hint;
            return shown.size() >= 3;
        }));
    }
    bool PadlockShown() const { return Panel()->RzImageSipLock->isVisibleTo(main_.get()); }
};

using UdpPadlockTest = PadlockTest;

class TlsPadlockTest : public PadlockTest {
    std::string SipServer() const override { return line_.tlsAddress(); }
};

// Over UDP the far end, an engine like the client's, takes the offered SRTP: the audio is
// scrambled, but the answer carried its key past every listener on the way, and no padlock
// claims otherwise.
TEST_F(UdpPadlockTest, SrtpKeysSentInTheClearShowNoPadlock) {
    test::LoopbackCapture capture;
    if (!capture.open()) GTEST_SKIP() << "no packet socket on loopback: " << strerror(errno);
    test::FarEnd far("", kFarEndNumber, line_.address(), pulse_.Environment(),
                     test::FarEnd::kAnswer);
    ASSERT_TRUE(far.Expect("registered")) << far.Log();
    ASSERT_NO_FATAL_FAILURE(SignIn());
    capture.Drain();

    ASSERT_NO_FATAL_FAILURE(Talk(kFarEndNumber));
    EXPECT_EQ(capture.Collect(1, 5s, ClearSrtpAnswer).size(), 1u);
    EXPECT_FALSE(PadlockShown());
    Panel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(WaitFor([&] { return !Panel()->m_sipconnected; }));
}

// Over TLS the SRTP keys never appear on the wire, and the padlock says the call is
// encrypted.
TEST_F(TlsPadlockTest, SrtpKeysInsideTlsShowThePadlock) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_NO_FATAL_FAILURE(Talk("88880001"));
    EXPECT_TRUE(PadlockShown());
    Panel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(WaitFor([&] { return !Panel()->m_sipconnected; }));
}

}  // namespace
}  // namespace talvoro
