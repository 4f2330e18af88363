// Reading the largest information file the client accepts: 64 KiB holding 6 000 "#urlN="
// lines, as the update window reads it when the file arrives (decoding, the one-pass key
// index, the file list), unsigned and signed, beside looking every key up in a text lower-cased
// anew for each key, as the reader did before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "upgrade/update_info.h"
#include "upgrade/update_integrity.h"

namespace {

std::string LargestInfoFile() {
    std::string text = "#version=2012070201\n";
    for (int n = 1; n <= 6000; ++n)
        text += "#url" + std::to_string(n) + "=u\n";
    return text;
}

// The value of "#<key>=" in a text lower-cased for this one look-up.
std::string LookUpInFreshCopy(const std::string& text, const std::string& key) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    size_t at = lower.find("#" + key + "=");
    return at == std::string::npos ? std::string() : text.substr(at + key.size() + 2, 1);
}

void ParseUnsigned(benchmark::State& state) {
    const std::string bytes = LargestInfoFile();
    for (auto _ : state) {
        auto files = talvoro::ParseUpdateInfo(talvoro::DecodeInfoText(bytes)).files.size();
        if (files != 6000) state.SkipWithError("not every file was read");
        benchmark::DoNotOptimize(files);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void ReadSigned(benchmark::State& state) {
    const std::string key = talvoro::GenerateSigningKey();
    const std::string publicKey = talvoro::PublicKeyHex(key).value_or("");
    std::string text = "#version=2012070201\n#method=2\n";
    for (int n = 1; n <= 5990; ++n)
        text += "#url" + std::to_string(n) + "=u\n";
    const std::string bytes = talvoro::SignInfoFile(text, key).value_or("");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        auto checked = talvoro::ReadInfoFile(bytes, publicKey, now);
        if (checked.trust != talvoro::TInfoTrust::Signed) state.SkipWithError("not trusted");
        benchmark::DoNotOptimize(checked);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void LowerCasingPerKey(benchmark::State& state) {
    const std::string text = talvoro::DecodeInfoText(LargestInfoFile());
    for (auto _ : state) {
        size_t found = 0;
        for (int n = 1; n <= 6001; ++n)
            found += !LookUpInFreshCopy(text, "url" + std::to_string(n)).empty();
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

BENCHMARK(ParseUnsigned)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSigned)->Unit(benchmark::kMillisecond);
BENCHMARK(LowerCasingPerKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
