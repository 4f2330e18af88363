/*
 * Drives the fake SIP engine library from a test. The constructor points TALVORO_SIPSTACK at the
 * library, loads it, looks up its scripting functions and clears its script. Each method then
 * forwards to one of those functions. Because the variable is set before the engine under test
 * loads its library, both sides reach the same loaded copy, so what is scripted here shapes what
 * the engine sees.
 */
#include "support/fake_sip_engine.h"

#include <dlfcn.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace talvoro::test {
namespace {

template <class Fn>
void Resolve(void* library, const char* name, Fn& fn) {
    // Casts the symbol found by name to the member's own pointer type. A missing symbol throws, so
    // a constructed FakeSipEngine has all eight pointers set.
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (!fn) throw std::runtime_error(std::string("fake SIP engine lacks ") + name);
}

}  // namespace

std::filesystem::path FakeSipEngine::LibraryPath() {
    return std::filesystem::path(TALVORO_BIN_DIR) / "libsipstack_fake.so";
}

FakeSipEngine::FakeSipEngine() {
    // Set before dlopen and with overwrite 1, so a SipEngine created later in the test finds this
    // path even if the variable already held another.
    setenv("TALVORO_SIPSTACK", LibraryPath().c_str(), 1);
    void* library = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(dlerror());
    Resolve(library, "fake_sip_post", post_);
    Resolve(library, "fake_sip_react", react_);
    Resolve(library, "fake_sip_set_caller", setCaller_);
    Resolve(library, "fake_sip_set_call", setCall_);
    Resolve(library, "fake_sip_set_call_result", setCallResult_);
    Resolve(library, "fake_sip_set_encryption", setEncryption_);
    Resolve(library, "fake_sip_journal", journal_);
    Resolve(library, "fake_sip_reset", reset_);
    // Clears any journal and script left by an earlier FakeSipEngine in the same process, since
    // the library keeps its state between these objects.
    reset_();
}

void FakeSipEngine::Post(uint message, qintptr wParam, qintptr lParam) {
    post_(message, wParam, lParam);
}

void FakeSipEngine::React(const std::string& function, uint message, qintptr wParam,
                          qintptr lParam) {
    react_(function.c_str(), message, wParam, lParam);
}

void FakeSipEngine::SetCaller(const std::string& caller) {
    setCaller_(caller.c_str());
}

void FakeSipEngine::SetCall(int state, int direction, int seconds) {
    setCall_(state, direction, seconds);
}

void FakeSipEngine::SetEncrypted(bool encrypted) {
    setEncryption_(encrypted ? 1 : 0);  // SIP_MEDIA_SRTP, SIP_MEDIA_PLAIN
}

void FakeSipEngine::SetCallResult(int id) {
    setCallResult_(id);
}

std::vector<std::string> FakeSipEngine::Journal() const {
    std::vector<std::string> lines;
    // The journal ends each call with a newline, so "a(1)\nb()\n" splits into {"a(1)", "b()"} with
    // no empty last entry.
    std::istringstream in(journal_());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void FakeSipEngine::Reset() {
    reset_();
}

}  // namespace talvoro::test
