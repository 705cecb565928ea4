// Fuzz target for the LZFSE decoder. The input is a table file: the size
// word picks the output capacity (modulo 1 MiB) and the rest is the stream.
// Besides memory safety (ASan/UBSan), it checks the decoder's promises:
// the output never exceeds the capacity, a cut decode is a prefix of a
// longer one, and the header walk bounds what a finished decode produced.

#include "nvk/LZFSEDecoder.h"
#include "nvk/LZFSETable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace lzfse_decoder_fuzz {

constexpr std::uint64_t kMaxCapacity = 1u << 20;

void require(bool condition) {
    if (!condition) std::abort();
}

// Decodes into a heap block of exactly `capacity` bytes, so that any write
// past it is caught.
struct Decoded {
    std::unique_ptr<std::uint8_t[]> bytes;
    nvk::lzfse::DecodeResult result;
};

Decoded decodeWithCapacity(std::span<const std::uint8_t> stream, std::size_t capacity) {
    Decoded d{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), {}};
    d.result = nvk::lzfse::decode({d.bytes.get(), capacity}, stream);
    require(d.result.bytesWritten <= capacity);
    require(d.result.status != nvk::lzfse::DecodeStatus::failed || d.result.bytesWritten == 0);
    return d;
}

}  // namespace lzfse_decoder_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lzfse_decoder_fuzz;
    using namespace nvk::lzfse;
    const std::span<const std::uint8_t> input(data, size);
    const std::int64_t announced = tableSizeWord(input);

    if (announced >= 0 && static_cast<std::uint64_t>(announced) <= kMaxCapacity) {
        const auto table = decodeTable(input);
        require(table.size() <= static_cast<std::uint64_t>(announced));
    }
    if (size < 8) return 0;

    const auto stream = input.subspan(8);
    const std::size_t capacity = static_cast<std::uint64_t>(announced) % kMaxCapacity;
    const Decoded full = decodeWithCapacity(stream, capacity);
    const StreamExtent extent = scanStream(stream);
    if (full.result.status == DecodeStatus::finished) {
        require(extent.complete && full.result.bytesWritten <= extent.maxDecodedSize);
    }
    if (full.result.status != DecodeStatus::failed && full.result.bytesWritten != 0) {
        const std::size_t half = full.result.bytesWritten / 2;
        const Decoded cut = decodeWithCapacity(stream, half);
        require(cut.result.bytesWritten == half);
        require(half == 0 || std::memcmp(cut.bytes.get(), full.bytes.get(), half) == 0);
    }
    return 0;
}
