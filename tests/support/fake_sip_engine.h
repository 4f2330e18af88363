#pragma once

#include <QtGlobal>
#include <filesystem>
#include <string>
#include <vector>

// The test side of the fake SIP engine library (libsipstack_fake.so). Creating a
// FakeSipEngine points TALVORO_SIPSTACK at the fake, so a SipEngine that loads its default
// library loads the fake, and clears the fake's script. Both share the one loaded copy.
//
//   test::FakeSipEngine fake;
//   fake.React("sip_register", talvoro::kSipRegistered);  // every sip_register succeeds
//   ... the window under test loads SipEngine and signs in ...
//   fake.SetCaller("13800138000<sip:13800138000@127.0.0.1>");
//   fake.Post(talvoro::kSipIncoming, 0, 7);               // an incoming call, id 7
//   EXPECT_EQ(fake.Journal().back(), "sip_answer(7)");
namespace talvoro::test {

class FakeSipEngine {
  public:
    FakeSipEngine();

    static std::filesystem::path LibraryPath();

    // Posts an event now, as the engine thread would (it arrives through the event loop).
    void Post(uint message, qintptr wParam = 0, qintptr lParam = 0);
    // Posts this event each time function ("sip_register", "sip_call" ...) is called.
    void React(const std::string& function, uint message, qintptr wParam = 0, qintptr lParam = 0);
    void SetCaller(const std::string& caller);
    // What sip_get_call_state, sip_get_call_dir and sip_get_connect_duration answer.
    void SetCall(int state, int direction, int seconds);
    // What sip_get_call_encryption answers.
    void SetEncrypted(bool encrypted);
    // The id the next sip_call returns; later calls count up from it, a negative id stays.
    void SetCallResult(int id);
    // Every call so far, one "function(arg,arg,...)" a line.
    std::vector<std::string> Journal() const;
    // Forgets journal, reactions and scripted values; a started engine stays started.
    void Reset();

  private:
    void (*post_)(unsigned int, intptr_t, intptr_t);
    void (*react_)(const char*, unsigned int, intptr_t, intptr_t);
    void (*setCaller_)(const char*);
    void (*setCall_)(int, int, int);
    void (*setCallResult_)(int);
    void (*setEncryption_)(int);
    const char* (*journal_)();
    void (*reset_)();
};

}  // namespace talvoro::test
