/*
 * Measures LZFSE decode throughput on test files, for the bare decoder and for the full table
 * load. Files are read before the timed loop, so disk access is not counted, and the last
 * iteration's byte count is checked after it.
 */
#include "nvk/LZFSEDecoder.h"
#include "nvk/LZFSETable.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> readFile(const std::string& name) {
    std::ifstream in(std::string(NVK_LZFSE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    // The empty braces are the end-of-stream iterator; a file that cannot be opened gives an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Decoded bytes per second of the raw stream into a reused buffer.
void decodeStream(benchmark::State& state, const char* name) {
    const auto file = readFile(name);
    const auto stream = std::span<const std::uint8_t>(file).subspan(8);
    // Allocated and zero-filled before timing starts, unlike the buffer in decodeTableFile.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(nvk::lzfse::tableSizeWord(file)));
    std::size_t written = 0;
    for (auto _ : state) {
        written = nvk::lzfse::decode(out, stream).bytesWritten;
        benchmark::DoNotOptimize(out.data());
    }
    // Only the byte count is compared, so output cut exactly at the capacity passes too.
    if (written != out.size()) state.SkipWithError("decode failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

// The whole table load: size word, header walk, allocation and decode.
void decodeTableFile(benchmark::State& state, const char* name) {
    const auto file = readFile(name);
    std::size_t written = 0;
    for (auto _ : state) {
        const auto table = nvk::lzfse::decodeTable(file);
        written = table.size();
        benchmark::DoNotOptimize(table.data());
    }
    // decodeTable reports failure as an empty table.
    if (written == 0) state.SkipWithError("decode failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

BENCHMARK_CAPTURE(decodeStream, large, "large.json.lzfse");
BENCHMARK_CAPTURE(decodeStream, medium, "medium.json.lzfse");
BENCHMARK_CAPTURE(decodeStream, fr_lzvn, "fr.json.lzfse");
BENCHMARK_CAPTURE(decodeTableFile, large, "large.json.lzfse");

}  // namespace
