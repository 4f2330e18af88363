// Timings of the SIP engine library on its own: start and stop of the engine, the round
// trip of a function that waits for the engine thread, and a getter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "sipstack/sipstack.h"

namespace {

void Ignore(void*, unsigned int, intptr_t, intptr_t) {}

// An empty number is refused on the engine thread, after everything queued before it.
int RefusedCall() {
    return sip_call("1001", "", "127.0.0.1:5062");
}

void BM_StartUntilReadyAndQuit(benchmark::State& state) {
    for (auto _ : state) {
        sip_init(&Ignore, nullptr, "bench", 0, 1);
        benchmark::DoNotOptimize(RefusedCall());
        sip_quit();
    }
}
BENCHMARK(BM_StartUntilReadyAndQuit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RoundTripThroughEngineThread(benchmark::State& state) {
    sip_init(&Ignore, nullptr, "bench", 0, 1);
    RefusedCall();
    for (auto _ : state)
        benchmark::DoNotOptimize(RefusedCall());
    sip_quit();
}
BENCHMARK(BM_RoundTripThroughEngineThread)->Unit(benchmark::kMicrosecond);

void BM_Getter(benchmark::State& state) {
    sip_init(&Ignore, nullptr, "bench", 0, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(sip_get_call_state());
    sip_quit();
}
BENCHMARK(BM_Getter);

}  // namespace

// The benchmark library reads its own --benchmark_* options; an argument it does not know
// ends the run with status 2.
int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: sipstack_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] "
        "[--benchmark_format=console|json|csv]\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
