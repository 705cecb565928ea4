// Loading the English table and looking texts up in it and in a second
// language's table.

#include "TableFixtures.h"
#include "nvk/CompressedStringsBundle.h"
#include "nvk/SmallStrings.h"

#include <benchmark/benchmark.h>

namespace nvk {
namespace {

std::vector<Locale> english() { return {Locale("en")}; }

// A fresh loader configured with the generated English bundle: chain
// resolution, file mapping, decoding and JSON parsing of the whole table.
void BM_ConfigureCold(benchmark::State& state) {
    const auto bundle = compressedStringsBundle();
    for (auto _ : state) {
        SmallStrings strings(nullptr, &english);
        benchmark::DoNotOptimize(strings.configure(bundle));
    }
}
BENCHMARK(BM_ConfigureCold)->Unit(benchmark::kMicrosecond);

// The generated bundle's tables beside a French one, the second language
// the explicit-locale lookups ask for.
const test_support::TemporaryBundle& twoLanguages() {
    static const test_support::TemporaryBundle bundle;
    static const bool written = [] {
        if (const auto shipped = compressedStringsBundle()) {
            bundle.writeFile("en", test_support::readFile(shipped->resourcePath() / "CompressedStrings" / "en.json.lzfse"));
        }
        bundle.writeFile("fr", test_support::readFile(std::filesystem::path(NVK_TEST_DATA_DIR) / "lzfse" / "fr.json.lzfse"));
        return true;
    }();
    (void)written;
    return bundle;
}

SmallStrings& loaded() {
    static SmallStrings strings(twoLanguages().bundle(), &english);
    static const bool warm = [] { return !strings.string("Cancel").value.empty(); }();
    (void)warm;
    return strings;
}

// Device-language lookup once the table is loaded.
void BM_StringHot(benchmark::State& state) {
    auto& strings = loaded();
    for (auto _ : state) benchmark::DoNotOptimize(strings.string("Cancel", "Cancel"));
}
BENCHMARK(BM_StringHot)->Threads(1)->Threads(8)->UseRealTime();

// Explicit-locale lookup in the second language's table, served by the
// additional-tables cache.
void BM_StringForLocaleHot(benchmark::State& state) {
    auto& strings = loaded();
    const Locale french("fr");
    if (strings.stringForLocale("Cancel", "Cancel", french).localeIdentifier != "fr") {
        state.SkipWithError("the French table did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(strings.stringForLocale("Cancel", "Cancel", french));
}
BENCHMARK(BM_StringForLocaleHot)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace nvk
