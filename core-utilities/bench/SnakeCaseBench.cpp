// snakeCased against std::regex doing the same transformation (the regex
// "([a-z0-9])([A-Z])" replaced with "$1_$2", then lower-casing), both with
// the expression built on every call and built once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <regex>
#include <string>

#include "nvk/StringHelpers.h"

namespace {

// Feeds the same inputs to the scanner and to the two regex variants, each reporting throughput in
// input bytes, so added underscores do not inflate the figures.
const std::string kTypeName = "ProtobufAnalyticsEventsV1ChatConversationMessageSentEvent";
const std::string kShortName = "userID";

// The size is tested before each append, so the text ends at or just past 4096 bytes: every round
// adds 57 + 41 = 98 bytes, and 42 rounds give 4116.
std::string longText() {
    std::string text;
    while (text.size() < 4096) text += kTypeName + " appLaunch2Done URLSession already_snake ";
    return text;
}

// Works in two passes, since the pattern needs the capitals that lower-casing removes: "userID"
// becomes "user_ID", then "user_id". A run of capitals is not split, so "URLSession" becomes
// "urlsession".
std::string regexSnakeCased(const std::string& text, const std::regex& pattern) {
    std::string replaced = std::regex_replace(text, pattern, "$1_$2");
    // Changes ASCII capitals only; bytes of multi-byte UTF-8 characters pass through untouched.
    std::transform(replaced.begin(), replaced.end(), replaced.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return replaced;
}

void BM_SnakeCasedScanner(benchmark::State& state, const std::string& input) {
    for (auto _ : state) benchmark::DoNotOptimize(nvk::snakeCased(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_SnakeCasedRegexPerCall(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        // Compiling the pattern here makes its cost part of each timed iteration.
        const std::regex pattern("([a-z0-9])([A-Z])");
        benchmark::DoNotOptimize(regexSnakeCased(input, pattern));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_SnakeCasedRegexPrebuilt(benchmark::State& state, const std::string& input) {
    const std::regex pattern("([a-z0-9])([A-Z])");
    for (auto _ : state) benchmark::DoNotOptimize(regexSnakeCased(input, pattern));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// Must stay below kTypeName, which longText() reads during initialisation in definition order.
const std::string kLongText = longText();

BENCHMARK_CAPTURE(BM_SnakeCasedScanner, typeName, kTypeName);
BENCHMARK_CAPTURE(BM_SnakeCasedRegexPerCall, typeName, kTypeName);
BENCHMARK_CAPTURE(BM_SnakeCasedRegexPrebuilt, typeName, kTypeName);
BENCHMARK_CAPTURE(BM_SnakeCasedScanner, shortName, kShortName);
BENCHMARK_CAPTURE(BM_SnakeCasedRegexPerCall, shortName, kShortName);
BENCHMARK_CAPTURE(BM_SnakeCasedRegexPrebuilt, shortName, kShortName);
// The long text has no per-call regex run, only the scanner and the prebuilt pattern.
BENCHMARK_CAPTURE(BM_SnakeCasedScanner, text4k, kLongText);
BENCHMARK_CAPTURE(BM_SnakeCasedRegexPrebuilt, text4k, kLongText);

}  // namespace
