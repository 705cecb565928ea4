// Setting reads against a plain locked map, JSON setting reads, and
// coalesced persistence of a burst of writes.
#include "nvk/JSONSetting.h"
#include "nvk/SettingKey.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using namespace nvk;

void BM_IntSettingRead(benchmark::State& state) {
    auto store = UserDefaults::make("bench", std::nullopt);
    auto key = SettingKey<std::int64_t>::intKey("count", 0, store);
    // Stored before the loop so that reads find 42 instead of falling back to the default 0.
    key.setValue(42);
    for (auto _ : state) benchmark::DoNotOptimize(key.value());
}
BENCHMARK(BM_IntSettingRead)->Iterations(1'000'000);

// The baseline for BM_IntSettingRead: same key and value, with one uncontended lock and one hash
// lookup per iteration.
void BM_LockedMapRead(benchmark::State& state) {
    std::mutex mutex;
    std::unordered_map<std::string, std::int64_t> map{{"count", 42}};
    const std::string key = "count";
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        benchmark::DoNotOptimize(map.find(key)->second);
    }
}
BENCHMARK(BM_LockedMapRead)->Iterations(1'000'000);

struct Payload {
    std::string text;
    static Payload decode(Decoder& decoder) { return Payload{decoder.container().decode<std::string>("text")}; }
    void encode(Encoder& encoder) const { encoder.container().encode("text", text); }
};

// Each read decodes the whole stored text: 1,000 characters plus 11 for the object, key and
// quotes, so about 1 KB.
void BM_JSONSettingRead1KB(benchmark::State& state) {
    auto store = UserDefaults::make("bench", std::nullopt);
    auto key = SettingKey<JSONSetting<Payload>>::rawValueKey("json", Payload{}, store);
    key.setValue(Payload{std::string(1000, 'x')});
    for (auto _ : state) benchmark::DoNotOptimize(key.value());
}
BENCHMARK(BM_JSONSettingRead1KB)->Iterations(100'000);

// Times a whole burst per iteration: making the store, 10,000 writes and the final synchronize.
// Every iteration uses the same path but a new store, so saveCount is read from a store that saw
// only its own burst.
void BM_PersistedWrites(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nvk-bench-XXXXXX").string();
    std::filesystem::path folder = ::mkdtemp(pattern.data());
    std::uint64_t saves = 0;
    for (auto _ : state) {
        auto store = UserDefaults::make("bench", folder / "bench.plist");
        auto key = SettingKey<std::int64_t>::intKey("count", 0, store);
        for (int i = 0; i < 10'000; ++i) key.setValue(i);
        store->synchronize();
        // Overwritten each time, so file_writes shows the last burst's saves, not a sum. A figure
        // far below 10,000 means that writes were coalesced.
        saves = store->saveCount();
    }
    state.counters["file_writes"] = static_cast<double>(saves);
    // Runs after the timed loop, so the clean-up does not count.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PersistedWrites)->Unit(benchmark::kMillisecond);

}  // namespace
