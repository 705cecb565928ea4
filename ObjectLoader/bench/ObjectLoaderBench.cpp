// Sealed items against plain ones: sealing and writing one item of 1 KB,
// 100 KB and 1 MB against writing its plaintext atomically, and loading
// 1,000 sealed 1 KB items against a plain read-and-decode loop. Both sides
// encode or decode the same binary property list and write through the
// same temporary-file-and-rename path, so the difference is AES-GCM.
// Everything runs off the main thread, where loaders are used (the plain
// loader reports main-thread use on every call).
#include "nvk/EncryptedObjectLoader.h"
#include "nvk/ItemFileIO.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/UnencryptedObjectLoader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

using namespace nvk;

// The item both loaders store. The coding keys in encode and decode must stay paired, and decode's
// values must follow the field order because they fill the struct by position.
struct Blob {
    std::string key;
    Data payload;
    std::string id() const { return key; }
    static Blob decode(Decoder& decoder) {
        auto c = decoder.container();
        return {c.decode<std::string>("id"), c.decode<Data>("payload")};
    }
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("id", key);
        c.encode("payload", payload);
    }
};

// Holds a single key in memory and ignores the entry name, which keeps the system keychain out of
// the measurements. It starts empty, and the key is mutable because the interface's methods are
// const.
class MemoryKeyStore final : public ObjectLoaderEncryptionKeyStore {
public:
    std::optional<std::string> getEntry(const std::string&) const override { return key_; }
    bool setEntry(const std::string& bytes, const std::string&) const override {
        key_ = bytes;
        return true;
    }
    bool deleteEntry(const std::string&) const override {
        key_.reset();
        return true;
    }

private:
    mutable std::optional<std::string> key_;
};

class Directory {
public:
    Directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "nvk-object-loader-bench-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, so the path may be copied from the
        // pattern only after the call. Without a directory nothing can be measured, hence the
        // abort.
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~Directory() {
        // The error-code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    URL url() const { return URL::fileURL(path_.string(), true); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

Blob blob(std::size_t size, const std::string& key = "item") {
    Blob item{key, Data{std::vector<std::uint8_t>(size)}};
    // Fills the payload with a varied, repeatable pattern: bytes 0, 1 and 2 are 0, 131 and 6 (262
    // modulo 256). As 131 is odd, the pattern repeats only after 256 bytes.
    for (std::size_t i = 0; i < size; ++i) item.payload.bytes[i] = static_cast<std::uint8_t>(i * 131);
    return item;
}

// Each call makes its own key store, so items must be read back through the loader that wrote
// them, as the sealed loading benchmark does.
EncryptedObjectLoader<Blob> sealedLoader(const Directory& directory) {
    return EncryptedObjectLoader<Blob>(directory.url(), ObjectLoaderDecodingFailurePolicy::keep(),
                                       std::make_shared<MemoryKeyStore>(), "bench", false);
}

void BM_SealAndWrite(benchmark::State& state) {
    Directory directory;
    const auto loader = sealedLoader(directory);
    const Blob item = blob(static_cast<std::size_t>(state.range(0)));
    // The item is built before timing starts and keeps one identifier, so every pass writes the
    // same item again and the directory does not grow.
    for (auto _ : state) loader.persist(item);
    // Counts payload bytes only, not the property-list or sealing overhead, so the throughput
    // compares directly with the plaintext benchmark.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_PlaintextAtomicWrite(benchmark::State& state) {
    Directory directory;
    const UnencryptedObjectLoader<Blob> loader(directory.url(), ObjectLoaderDecodingFailurePolicy::keep());
    const Blob item = blob(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) loader.persist(item);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Shared by both loading benchmarks, for the files written and for the items counted, so their
// rates stay comparable.
constexpr int kItemCount = 1000;

void BM_LoadItemsSealed(benchmark::State& state) {
    Directory directory;
    const auto loader = sealedLoader(directory);
    // Distinct identifiers, item-0 to item-999, give separate items; they are written before the
    // timed loop, so only loading is measured.
    for (int i = 0; i < kItemCount; ++i) loader.persist(blob(1024, "item-" + std::to_string(i)));
    for (auto _ : state) benchmark::DoNotOptimize(loader.loadItems());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kItemCount);
}

// The loader is used only to write the files. The timed part lists, reads and decodes them
// directly, giving a baseline without the loader's own work.
void BM_PlainReadAndDecodeLoop(benchmark::State& state) {
    Directory directory;
    const UnencryptedObjectLoader<Blob> writer(directory.url(), ObjectLoaderDecodingFailurePolicy::keep());
    for (int i = 0; i < kItemCount; ++i) writer.persist(blob(1024, "item-" + std::to_string(i)));
    const PropertyListDecoder decoder;
    for (auto _ : state) {
        std::vector<Blob> items;
        // The listing is inside the timed loop on purpose of comparison: loadItems() also has to
        // find its files on each pass.
        for (const auto& file : object_loader::itemFilePaths(directory.path(), "data")) {
            items.push_back(decoder.decode<Blob>(object_loader::readItemFile(file)));
        }
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kItemCount);
}

}  // namespace

// The shifts give payloads of 1,024, 102,400 and 1,048,576 bytes. Both writing benchmarks need the
// same sizes to be compared pair by pair.
BENCHMARK(BM_SealAndWrite)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaintextAtomicWrite)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadItemsSealed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadAndDecodeLoop)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    int status = 0;
    std::thread runner([&] {
        benchmark::Initialize(&argc, argv);
        // Initialize takes the flags it knows out of argv; anything left over is reported and ends
        // the run with status 1 before a benchmark starts.
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
            return;
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    });
    // The join must come before status is read: the thread writes it by reference, and also uses
    // argc from this frame.
    runner.join();
    return status;
}
