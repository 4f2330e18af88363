// The engine over the local SIP line's three transports: registration and calls over UDP,
// TCP and TLS, the TLS server's certificate checked, and the audio proven encrypted on the
// wire over TLS only. A process of its own: it points its sound clients at a private
// sound server, so that the engine has a microphone to send.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdint>
#include <string>
#include <vector>

#include "support/loopback_capture.h"
#include "support/pulse_audio.h"
#include "support/rtp_tone_peer.h"
#include "support/sip_support.h"
#include "telephony/sip_engine.h"

namespace talvoro {
namespace {

using namespace std::chrono_literals;
using test::LocalSipLine;
using test::SipEventLog;

constexpr double kMicrophoneTone = 700;
constexpr size_t kPcmuFrame = 160;   // 20 ms at 8 kHz
constexpr size_t kSrtpAuthTag = 10;  // AES_CM_128_HMAC_SHA1_80
constexpr size_t kPackets = 50;      // a second of audio

// The payloads of the PCMU RTP packets (payload type 0) that this process sends across
// loopback; other programs' calls on the machine are left out.
std::vector<std::vector<std::uint8_t>> SentPcmu(test::LoopbackCapture& capture, size_t count,
                                                std::chrono::milliseconds timeout) {
    std::vector<std::vector<std::uint8_t>> payloads;
    capture.Drain();  // what the socket queued before is of earlier calls
    for (auto& datagram : capture.Collect(count, timeout, [](const test::UdpDatagram& d) {
             return d.sent && d.payload.size() > 12 && d.payload[0] == 0x80 &&
                    (d.payload[1] & 0x7F) == 0;
         }))
        payloads.emplace_back(datagram.payload.begin() + 12, datagram.payload.end());
    return payloads;
}

// The audio of the payloads' first 160 bytes, read as PCMU.
std::vector<std::int16_t> DecodeAsPcmu(const std::vector<std::vector<std::uint8_t>>& payloads) {
    std::vector<std::int16_t> samples;
    for (const auto& payload : payloads)
        for (size_t i = 0; i < std::min(payload.size(), kPcmuFrame); ++i)
            samples.push_back(test::MuLawDecode(payload[i]));
    return samples;
}

class SecureLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(line_.address().empty()) << line_.error();
        ASSERT_TRUE(engine_.Load(TALVORO_BIN_DIR "/libsipstack.so")) << engine_.LoadError();
    }

    // Starts the engine trusting caFile for TLS servers.
    void Start(const std::string& caFile) {
        qputenv("TALVORO_SIP_CA_FILE", QByteArray::fromStdString(caFile));
        engine_.sip_init("sipphone", 0, 11);
    }

    LocalSipLine line_;
    SipEngine engine_;
    SipEventLog events_{engine_};
};

// The far end sees the microphone's tone in plain PCMU over UDP and TCP; over TLS the
// same packets carry SRTP (an authentication tag after the frame) and no tone at all.
TEST_F(SecureLineTest, CallsOverEachTransportAreEncryptedOnTheWireOverTlsAlone) {
    test::LoopbackCapture capture;
    if (!capture.open()) GTEST_SKIP() << "no packet socket on loopback: " << strerror(errno);
    test::PulseAudioServer pulse({"speaker", "mic_feed"});
    if (!pulse.Running()) GTEST_SKIP() << pulse.error();
    ASSERT_TRUE(pulse.SetDefaultSink("speaker"));
    ASSERT_TRUE(pulse.SetDefaultSource("mic_feed.monitor"));
    pulse.UseInThisProcess();
    const test::TonePlayer microphone(pulse, "mic_feed", kMicrophoneTone);
    Start(line_.caFile());

    struct Case {
        std::string server;
        bool encrypted;
    };
    const Case cases[] = {
        {line_.address(), false}, {line_.tcpAddress(), false}, {line_.tlsAddress(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        engine_.sip_register("1001", "secret", c.server, 3600);
        ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();

        const int id = engine_.sip_call("1001", "88880001", c.server);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
        const auto sent = SentPcmu(capture, kPackets, 20s);
        EXPECT_EQ(engine_.CallEncrypted(), c.encrypted);
        ASSERT_EQ(sent.size(), kPackets);
        const size_t expectedSize = kPcmuFrame + (c.encrypted ? kSrtpAuthTag : 0);
        EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [&](const auto& payload) {
            return payload.size() == expectedSize;
        })) << sent.front().size();
        const auto tone = test::MeasureTone(DecodeAsPcmu(sent), kMicrophoneTone, test::kRtpRate);
        if (c.encrypted)
            EXPECT_LT(tone.coverage, 0.05);
        else
            EXPECT_GE(tone.coverage, 0.5);
        engine_.sip_terminate(id);
        ASSERT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();

        // A far end that hangs up reaches the client over the transport it registered on.
        ASSERT_GE(engine_.sip_call("1001", "88880005", c.server), 0);
        ASSERT_TRUE(events_.Next(kSipAnswered)) << events_.Describe();
        ASSERT_TRUE(events_.Next(kSipCallEnded)) << events_.Describe();
    }
}

// A certificate from an authority the client does not trust, or one that names another
// host, fails the registration as untrusted; the engine never registers some other way.
TEST_F(SecureLineTest, AServerCertificateThatDoesNotVerifyFailsTheRegistration) {
    struct Case {
        bool trustLine;
        std::string server;
    };
    const std::string port = line_.tlsAddress().substr(line_.tlsAddress().rfind(':'));
    const Case cases[] = {{false, line_.tlsAddress()}, {true, "sips:127.0.0.1" + port}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + (c.trustLine ? " trusting the line" : " trusting the system"));
        engine_.sip_quit();
        Start(c.trustLine ? line_.caFile() : "");
        engine_.sip_register("1001", "secret", c.server, 3600);
        const auto failed = events_.Next(kSipRegFailed);
        ASSERT_TRUE(failed) << events_.Describe();
        EXPECT_EQ(failed->wParam, kSipUntrustedServer);
    }
    for (const auto& event : events_.events())
        EXPECT_NE(event.message, kSipRegistered);
}

// Over TLS every call is encrypted: a caller who offers plain RTP alone is refused (488)
// by the engine before the client hears of it.
TEST_F(SecureLineTest, APlainCallToATlsAccountIsRefused) {
    Start(line_.caFile());
    engine_.sip_register("1001", "secret", line_.tlsAddress(), 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    QProcess caller;
    caller.start(LocalSipLine::Script(), {"call", "1001", "-d", line_.Dir(), "-t", "1"});
    ASSERT_TRUE(caller.waitForFinished(30000));
    EXPECT_NE(caller.exitCode(), 0);
    EXPECT_NE(test::ReadFileBytes(line_.Dir().toStdString() + "/call.log").find("488"),
              std::string::npos);
    EXPECT_FALSE(events_.Next(kSipIncoming, 1s)) << events_.Describe();
}

// The line's registrar forgets everyone when it stops: once it is back, the engine opens a
// new TLS connection and registers again by itself.
TEST_F(SecureLineTest, TlsRegistersAgainWhenTheLineComesBack) {
    Start(line_.caFile());
    engine_.sip_register("1001", "secret", line_.tlsAddress(), 3600);
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
    line_.Stop();
    const auto lost = events_.Next(kSipRegFailed);
    ASSERT_TRUE(lost) << events_.Describe();
    EXPECT_EQ(lost->wParam, 0);
    line_.Restart();
    ASSERT_FALSE(line_.tlsAddress().empty()) << line_.error();
    ASSERT_TRUE(events_.Next(kSipRegistered)) << events_.Describe();
}

}  // namespace
}  // namespace talvoro
