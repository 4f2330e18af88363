/*
 * Checks the engine's text helpers, each as a pure function of strings or numbers. These cover SIP
 * URIs built from a number and a server, caller text, the status reported for a failed call,
 * headset detection by device name or sound server properties, and when session timers need
 * re-INVITE refreshes.
 */
#include "sipstack/sip_text.h"

#include <gtest/gtest.h>

namespace sipstack {
namespace {

TEST(SipText, UriFromNumberAndServer) {
    struct Case {
        const char* user;
        const char* server;
        const char* uri;  // nullptr: refused
    };
    // The user part is percent-escaped byte by byte: '#' gives %23, '@' %40, ';' %3B and a space
    // %20. Each UTF-8 byte of a non-ASCII name is escaped, while digits and '*' stay. An empty
    // user, or a server that ParseSipServer would refuse, gives no URI.
    const Case cases[] = {
        {"13800138000", "127.0.0.1:5062", "sip:13800138000@127.0.0.1:5062"},
        {"*86#", "sip.example.net", "sip:*86%23@sip.example.net"},
        {"1001@evil.example;x", "127.0.0.1", "sip:1001%40evil.example%3Bx@127.0.0.1"},
        {"12 34", "[::1]:5060", "sip:12%2034@[::1]:5060"},
        {"张三", "127.0.0.1", "sip:%E5%BC%A0%E4%B8%89@127.0.0.1"},
        {"", "127.0.0.1", nullptr},
        {"1001", "", nullptr},
        {"1001", ":5060", nullptr},
        {"1001", "127.0.0.1>;lr", nullptr},
        {"1001", "host name", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " at " + c.server);
        const auto uri = MakeSipUri(c.user, c.server);
        if (c.uri) {
            ASSERT_TRUE(uri);
            EXPECT_EQ(*uri, c.uri);
        } else {
            EXPECT_FALSE(uri);
        }
    }
}

TEST(SipText, CallerTextIsTheNumberFollowedByTheUri) {
    EXPECT_EQ(CallerText("13800138000", "sip:13800138000@host"),
              "13800138000<sip:13800138000@host>");
    // With no number, the text is just the bracketed URI.
    EXPECT_EQ(CallerText("", "sip:host"), "<sip:host>");
}

TEST(SipText, UnreachableCalleesAreReportedAsNotOnline) {
    // Only 404 and 480 are folded into 420; the other statuses, 420 included, pass through
    // unchanged.
    const std::pair<int, int> cases[] = {{404, 420}, {480, 420}, {420, 420},
                                         {486, 486}, {603, 603}, {503, 503}};
    for (const auto& [status, reported] : cases)
        EXPECT_EQ(ReportedCallStatus(status), reported) << status;
}

TEST(SipText, HeadsetsAreKnownByName) {
    struct Case {
        const char* name;
        bool headset;
    };
    // Matching ignores case, as the upper-case name shows; plain stereo, default and HDMI names
    // are not headsets.
    const Case cases[] = {
        {"PulseAudio: USB Headset Analog Stereo", true},
        {"PulseAudio: WH-1000XM4 HEADPHONES", true},
        {"ALSA: In-Ear Earbuds", true},
        {"PulseAudio: Built-in Audio Analog Stereo", false},
        {"ALSA: default", false},
        {"PulseAudio: HDMI / DisplayPort", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NamesAHeadset(c.name), c.headset) << c.name;
}

// Which session-timer messages leave the engine to refresh the session with re-INVITEs, and
// how often: as the caller named "uac" in the answer, as the callee named "uas" in the
// far end's INVITE or not named there.
TEST(ReinviteRefreshInterval, OnlyWhenTheEngineRefreshesAndUpdateIsNotAllowed) {
    struct Case {
        const char* sessionExpires;
        const char* allow;
        SipRole role;
        std::optional<int> interval;
    };
    constexpr SipRole kCaller = SipRole::kClient;
    constexpr SipRole kCallee = SipRole::kServer;
    // Refresher and its value match in any case, with spaces around ';' and '='. UPDATE in Allow,
    // in any case, means no re-INVITE. Without a refresher, only the callee refreshes. An empty
    // header or a non-numeric value gives nothing, and an oversized value is capped at 86400.
    const Case cases[] = {
        {"90;refresher=uac", "INVITE, ACK, BYE, CANCEL, OPTIONS", kCaller, 90},
        {"1800 ; Refresher = UAC", "INVITE,ACK,BYE", kCaller, 1800},
        {"90;refresher=uac", "INVITE, ACK, BYE, UPDATE", kCaller, std::nullopt},
        {"90;refresher=uac", "INVITE, update", kCaller, std::nullopt},
        {"90;refresher=uas", "INVITE, ACK, BYE", kCaller, std::nullopt},
        {"90", "INVITE, ACK, BYE", kCaller, std::nullopt},
        {"90;refresher=uac", "", kCaller, std::nullopt},
        {"", "INVITE, ACK, BYE", kCaller, std::nullopt},
        {"x;refresher=uac", "INVITE", kCaller, std::nullopt},
        {"99999999999999;refresher=uac", "INVITE", kCaller, 86400},
        {"90;refresher=uas", "INVITE, ACK, BYE, CANCEL, OPTIONS", kCallee, 90},
        {"90;refresher=uac", "INVITE, ACK, BYE, CANCEL, OPTIONS", kCallee, std::nullopt},
        {"90", "INVITE, ACK, BYE, CANCEL, OPTIONS", kCallee, 90},
        {"90;refresher=uas", "INVITE, ACK, BYE, UPDATE", kCallee, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sessionExpires) + " / " + c.allow +
                     (c.role == kCaller ? " / caller" : " / callee"));
        EXPECT_EQ(ReinviteRefreshInterval(c.sessionExpires, c.allow, c.role), c.interval);
    }
}

TEST(SipText, SoundServerOutputsOnTheHead) {
    struct Case {
        const char* formFactor;
        const char* activePort;
        bool headset;
    };
    // Either a headset or headphone form factor, or an active port naming headphones or a headset,
    // is enough.
    const Case cases[] = {
        {"headset", "", true},
        {"headphone", "analog-output", true},
        {"", "analog-output-headphones", true},
        {"", "headset-output", true},
        {"internal", "analog-output-speaker", false},
        {"hands-free", "handsfree-output", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputOnTheHead(c.formFactor, c.activePort), c.headset)
            << c.formFactor << " / " << c.activePort;
}

}  // namespace
}  // namespace sipstack
