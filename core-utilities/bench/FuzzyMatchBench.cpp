// Filtering a list of 1,000 short titles with a two-word query, the way a
// search field filters a list: once folding every title on each call, and
// once with the titles folded ahead of time.

#include "nvk/FuzzyMatching.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Builds the same 1,000 titles on every call, because the generator starts from a fixed seed. Both
// benchmarks therefore filter identical data outside their timed loops, and their items-per-second
// figures compare directly.
std::vector<std::string> makeTitles() {
    static constexpr std::array<const char*, 16> words{
        "Weekly", "plan", "Café", "notes", "Crème", "brûlée", "recipe", "Trip", "to", "Zürich",
        "meeting", "Résumé", "draft", "Q3", "naïve", "ideas"};
    std::vector<std::string> titles;
    titles.reserve(1000);
    std::size_t seed = 12345;
    for (int i = 0; i < 1000; ++i) {
        std::string title;
        // Takes the seed's low two bits: 12345 % 4 is 1, so the first title gets three words. Each
        // step adds 3 to the seed modulo 4, so the remainder is 2 from the second title on, giving
        // four words each.
        const std::size_t count = 2 + seed % 4;
        for (std::size_t w = 0; w < count; ++w) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            if (!title.empty()) title += ' ';
            // The index comes from the high bits because the low bits of this kind of generator
            // repeat quickly; the shift needs a 64-bit std::size_t.
            title += words[(seed >> 33) % words.size()];
        }
        titles.push_back(std::move(title));
    }
    return titles;
}

void FuzzyMatchFoldingEachCall(benchmark::State& state) {
    const auto titles = makeTitles();
    const auto mode = static_cast<nvk::FuzzyMatchMode>(state.range(0));
    for (auto _ : state) {
        std::size_t matches = 0;
        for (const auto& title : titles) matches += nvk::fuzzyMatches(title, "creme zur", mode) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * titles.size()));
}
BENCHMARK(FuzzyMatchFoldingEachCall)->Arg(0)->Arg(1);

void FuzzyMatchPrefolded(benchmark::State& state) {
    const auto titles = makeTitles();
    std::vector<nvk::FoldedSearchText> folded;
    folded.reserve(titles.size());
    for (const auto& title : titles) folded.emplace_back(title);
    const auto mode = static_cast<nvk::FuzzyMatchMode>(state.range(0));
    for (auto _ : state) {
        // Built inside the loop, so preparing the query is timed while folding the titles is not.
        const nvk::FuzzyMatchQuery query("creme zur");
        std::size_t matches = 0;
        for (const auto& text : folded) matches += query.matches(text, mode) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * titles.size()));
}
BENCHMARK(FuzzyMatchPrefolded)->Arg(0)->Arg(1);

}  // namespace
