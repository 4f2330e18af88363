// A far end for the network lab: a second instance of the engine in a process of its own,
// so that it can live in another network namespace and use another sound server.
//
//   talvoro-far-end USER SERVER [--answer]
//
// Registers USER at SERVER (any password) and reports on standard output, one line each:
// "registered", "reg_failed CODE", "incoming ID", "proceeding ID", "ringing ID",
// "answered ID", "failed CODE ID", "ended ID". With --answer it answers every incoming call.
// Reads commands on standard input: "call NUMBER", "hangup", "quit" (or the end of input).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "sipstack/sipstack.h"
#include "support/command_lines.h"

namespace {

struct Event {
    unsigned int message;
    intptr_t wparam;
    intptr_t lparam;
};

std::mutex gMutex;
std::deque<Event> gEvents;
// The engine's events wake the main loop through this pipe, so that the loop sleeps until
// there is something to do: a timed poll would cost wake-ups the benchmarks count against
// the engine and delay each reported event by up to its period.
int gWake[2] = {-1, -1};

void Post(void*, unsigned int message, intptr_t wparam, intptr_t lparam) {
    {
        std::lock_guard lock(gMutex);
        gEvents.push_back({message, wparam, lparam});
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(gWake[1], &byte, 1);
}

std::string Describe(const Event& event) {
    const std::string id = std::to_string(event.lparam);
    switch (event.message) {
        case SIP_MSG_REGISTERED:
            return "registered";
        case SIP_MSG_REG_FAILED:
            return "reg_failed " + std::to_string(event.wparam);
        case SIP_MSG_INCOMING:
            return "incoming " + id;
        case SIP_MSG_PROCEEDING:
            return "proceeding " + id;
        case SIP_MSG_RINGING:
            return "ringing " + id;
        case SIP_MSG_ANSWERED:
            return "answered " + id;
        case SIP_MSG_CALL_FAILED:
            return "failed " + std::to_string(event.wparam) + " " + id;
        case SIP_MSG_CALL_ENDED:
            return "ended " + id;
        default:
            return "event " + std::to_string(event.message);
    }
}

void ReportEvents(bool answer) {
    std::deque<Event> events;
    {
        std::lock_guard lock(gMutex);
        events.swap(gEvents);
    }
    for (const Event& event : events) {
        std::cout << Describe(event) << std::endl;
        if (answer && event.message == SIP_MSG_INCOMING) sip_answer(static_cast<int>(event.lparam));
    }
}

// Runs one command line; false once the far end should stop.
bool RunCommand(const std::string& line, const std::string& user, const std::string& server) {
    std::istringstream words(line);
    std::string command;
    std::string argument;
    words >> command >> argument;
    if (command == "quit") return false;
    if (command == "call") {
        if (sip_call(user.c_str(), argument.c_str(), server.c_str()) < 0)
            std::cout << "failed -1 -1" << std::endl;
    } else if (command == "hangup") {
        sip_terminate(-1);
    } else if (!command.empty()) {
        std::cout << "unknown " << command << std::endl;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool argumentsFit = argc == 3 || (argc == 4 && std::string(argv[3]) == "--answer");
    const int usage = talvoro::test::UsageExitStatus(
        argc, argv, argumentsFit, "usage: talvoro-far-end USER SERVER [--answer]\n");
    if (usage >= 0) return usage;
    const std::string user = argv[1];
    const std::string server = argv[2];
    const bool answer = argc == 4;
    if (pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    if (sip_init(&Post, nullptr, "talvoro-far-end", 0, 0) != 0) return 1;
    sip_register(user.c_str(), "far-end", server.c_str(), 3600);

    std::string pending;
    for (bool running = true; running;) {
        pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents) {
            char drained[64];
            while (read(gWake[0], drained, sizeof(drained)) > 0) {
            }
        }
        if (watched[0].revents)
            running = talvoro::test::ReadCommandLines(
                pending, [&](const std::string& line) { return RunCommand(line, user, server); });
        ReportEvents(answer);
    }
    sip_quit();
    return 0;
}
