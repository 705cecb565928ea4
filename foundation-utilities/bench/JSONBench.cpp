// JSONValue against plain nlohmann-json on the same document: parsing and
// encoding about 1 MB, append deltas five levels deep (JSONPatch applied to
// a document moved in, against push_back on a mutable nlohmann tree), and
// the partial reader over cut-off input of growing length.

#include "nvk/JSONPatch.h"
#include "nvk/PartialJSONParser.h"

#include <benchmark/benchmark.h>
#include "nvk/JSON.h"

#include <string>

namespace {

// About 1 MB: records with texts, numbers and small nested objects, and a
// branch five levels deep that the deltas grow.
const std::string& documentText() {
    // Built once, on the first call, and then shared. Each benchmark calls this before its timed
    // loop, so the building is never measured.
    static const std::string text = [] {
        nlohmann::json items = nlohmann::json::array();
        // The size limit is in encoded bytes, so the whole array is encoded again before each
        // record is added. The loop stops at the first array of 1,000,000 bytes or more.
        for (int i = 0; items.dump().size() < 1'000'000; ++i) {
            items.push_back({{"id", i},
                             {"title", "Item number " + std::to_string(i) + " with some descriptive text"},
                             {"score", i * 0.25},
                             {"done", i % 3 == 0},
                             {"tags", {"alpha", "beta", i}},
                             {"owner", {{"name", "user" + std::to_string(i % 97)}, {"active", true}}}});
        }
        // The list starts empty at a/b/c/d/list. nlohmann-json writes object keys in sorted order,
        // so this short branch comes before items in the text.
        nlohmann::json document = {{"items", items},
                                   {"a", {{"b", {{"c", {{"d", {{"list", nlohmann::json::array()}}}}}}}}}};
        return document.dump();
    }();
    return text;
}

void BM_ParseJSONValue(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) benchmark::DoNotOptimize(nvk::JSONValue::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJSONValue)->Unit(benchmark::kMillisecond);

void BM_ParseNlohmann(benchmark::State& state) {
    const std::string& text = documentText();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);

void BM_EncodeJSONValue(benchmark::State& state) {
    // Parsed before the loop, so only the encoding is timed.
    const auto value = nvk::JSONValue::parse(documentText());
    for (auto _ : state) benchmark::DoNotOptimize(value.encodedBytes());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * documentText().size()));
}
BENCHMARK(BM_EncodeJSONValue)->Unit(benchmark::kMillisecond);

void BM_EncodeNlohmann(benchmark::State& state) {
    const auto json = nlohmann::json::parse(documentText());
    for (auto _ : state) benchmark::DoNotOptimize(json.dump());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * documentText().size()));
}
BENCHMARK(BM_EncodeNlohmann)->Unit(benchmark::kMillisecond);

// Both append benchmarks take their operands from here, so they add the same values.
nlohmann::json deltaOperand(std::int64_t i) { return {{"i", i}, {"t", "delta"}}; }

void BM_AppendDeltasJSONPatch(benchmark::State& state) {
    const auto deltas = state.range(0);
    std::vector<nvk::JSONPatch> patches;
    for (std::int64_t i = 0; i < deltas; ++i) {
        // Patches are decoded ahead of the timing, which leaves only their application to be
        // measured. The same patches serve every round.
        patches.push_back(nvk::JSONPatch::fromJSON({{"o", "append"}, {"p", "a/b/c/d/list"}, {"v", deltaOperand(i)}}));
    }
    const auto original = nvk::JSONValue::parse(documentText());
    // The previous round's document is dropped outside the timing.
    nvk::JSONValue document;
    for (auto _ : state) {
        state.PauseTiming();
        // Every round starts again from the empty list. Without this the list would keep growing
        // over the rounds, and the result would depend on how many the library chose to run.
        document = original;
        state.ResumeTiming();
        // The document is moved in and the result assigned back, so this loop keeps no second
        // handle to it while a patch is applied.
        for (const auto& patch : patches) document = patch.apply(std::move(document));
        benchmark::DoNotOptimize(document);
    }
    // Counts appends, not rounds: 3 rounds of 1,000 deltas give 3,000 items. If the rate holds
    // from 1,000 to 40,000 deltas, the cost of one append does not depend on the length of the
    // list.
    state.SetItemsProcessed(state.iterations() * deltas);
}
BENCHMARK(BM_AppendDeltasJSONPatch)->Arg(1'000)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_AppendDeltasNlohmann(benchmark::State& state) {
    const auto deltas = state.range(0);
    std::vector<nlohmann::json> operands;
    for (std::int64_t i = 0; i < deltas; ++i) operands.push_back(deltaOperand(i));
    const auto original = nlohmann::json::parse(documentText());
    // A nlohmann-json pointer must begin with a slash unless it is empty, whereas the patch path
    // above is written without one.
    const nlohmann::json::json_pointer pointer("/a/b/c/d/list");
    nlohmann::json document;
    for (auto _ : state) {
        state.PauseTiming();
        // Copying the tree of about 1 MB is kept out of the timing, as it would otherwise be
        // counted as part of the appends.
        document = original;
        state.ResumeTiming();
        // The pointer is resolved from the root for every append, so the walk down five levels is
        // part of the measured cost. The operand is copied, not moved, because the next round
        // needs it again.
        for (const auto& operand : operands) document[pointer].push_back(operand);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * deltas);
}
BENCHMARK(BM_AppendDeltasNlohmann)->Arg(1'000)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_PartialParser(benchmark::State& state) {
    // Cut mid-stream, inside a record.
    const std::string input = documentText().substr(0, static_cast<std::size_t>(state.range(0)));
    const auto policy = nvk::PartialJSONParser::PartialStringPolicy::allow();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            nvk::PartialJSONParser::parse(input, policy, nvk::PartialJSONParser::AttributeSyntaxPolicy::reject));
    }
    // Counts the bytes of the cut input, not of the whole document. The sizes double from 65,536,
    // so a steady rate means that the time grows in line with the input.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_PartialParser)->Arg(64 << 10)->Arg(128 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
