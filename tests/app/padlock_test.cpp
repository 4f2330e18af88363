// The padlock beside the talk time with the real engine and the local SIP line: shown for
// SRTP whose keys travelled inside TLS and for DTLS-SRTP, not for SRTP whose keys anyone on
// the path could read from the SIP messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine_window_fixture.h"
#include "support/far_end.h"
#include "support/loopback_capture.h"
#include "support/pulse_audio.h"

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

// The demo account's address at the line's UDP port, where a far end calls it from.
QString DemoAccountAt(const test::LocalSipLine& line) {
    return QString("sip:%1@%2").arg(test::kDemoAccount, line.address().c_str());
}

// The line asks for no password, so that a second engine can register on it as the far end.
class PadlockTest : public test::EngineWindowTest {
  protected:
    explicit PadlockTest(const std::vector<std::string>& sinks = {"speaker"})
        : EngineWindowTest(sinks, "") {}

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

// The client plays its tone into its microphone; the far end, on a sound server of its own,
// plays another.
class DtlsPadlockTest : public PadlockTest {
  protected:
    DtlsPadlockTest() : PadlockTest({"speaker", "mic_feed"}), farSound_({"speaker", "mic_feed"}) {}

    void SetUp() override {
        PadlockTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(pulse_.SetDefaultSource("mic_feed.monitor"));
        ASSERT_TRUE(farSound_.Running()) << farSound_.error();
        ASSERT_TRUE(farSound_.SetDefaultSink("speaker"));
        ASSERT_TRUE(farSound_.SetDefaultSource("mic_feed.monitor"));
        microphone_.emplace(pulse_, "mic_feed", kClientTone);
        farMicrophone_.emplace(farSound_, "mic_feed", kFarEndTone);
    }

    static constexpr double kClientTone = 700;
    static constexpr double kFarEndTone = 1100;
    test::PulseAudioServer farSound_;
    std::optional<test::TonePlayer> microphone_;
    std::optional<test::TonePlayer> farMicrophone_;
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

// Over TLS the client's calls use the encryption it offers itself, SRTP with its keys inside
// TLS: an offer of DTLS-SRTP alone is refused as not acceptable (488) before the window
// hears of it, never answered without audio.
TEST_F(TlsPadlockTest, DtlsSrtpOfferIsRefusedOverTls) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    test::FarEnd far("talvoro-dtls-phone", {"sip:90000001@127.0.0.1", DemoAccountAt(line_)},
                     pulse_.Environment());
    EXPECT_TRUE(far.Expect("failed 488")) << far.Log();
    EXPECT_FALSE(Panel()->m_sipcallin);
    EXPECT_FALSE(Panel()->m_sipconnected);
}

// A far end that offers DTLS-SRTP alone calls in: the client answers it from the window
// with DTLS-SRTP, the keys are agreed on the media path itself, the padlock shows, and each
// end hears the other.
TEST_F(DtlsPadlockTest, DtlsSrtpCallIsAnsweredWithAudioBothWaysUnderThePadlock) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    test::SinkRecording clientHears(pulse_, "speaker");
    test::SinkRecording farEndHears(farSound_, "speaker");
    test::FarEnd far("talvoro-dtls-phone", {"sip:90000001@127.0.0.1", DemoAccountAt(line_)},
                     farSound_.Environment());
    ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipcallin; })) << far.Log();
    Panel()->RzBmpButtonSipCallClick();  // answers
    ASSERT_TRUE(far.Expect("answered")) << far.Log();
    EXPECT_TRUE(far.Expect("encryption dtls")) << far.Log();
    ASSERT_TRUE(WaitFor([&] { return Panel()->m_sipconnected; }));
    EXPECT_TRUE(WaitFor([&] { return PadlockShown(); }));

    // Each end comes to hear the other's tone, which only keys agreed on both sides decrypt.
    // How clean a call sounds on this machine is the sound tests' measure.
    EXPECT_TRUE(test::WaitForTone(farEndHears, kClientTone))
        << "the far end never hears the client";
    EXPECT_TRUE(test::WaitForTone(clientHears, kFarEndTone))
        << "the client never hears the far end";
    EXPECT_TRUE(PadlockShown());
    Panel()->RzBmpButtonSipHangClick();
    EXPECT_TRUE(far.Expect("ended")) << far.Log();
}

}  // namespace
}  // namespace talvoro
