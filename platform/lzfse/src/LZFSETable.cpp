/*
 * Decodes a file made of an 8-byte size word and a block stream. The size word is only a claim, so
 * a scan of the blocks first bounds what they can produce; the smaller of the two is allocated,
 * decoded into and then shrunk to the bytes written.
 */
#include "nvk/LZFSETable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "nvk/LZFSEDecoder.h"

namespace nvk::lzfse {

std::int64_t tableSizeWord(std::span<const std::uint8_t> file) noexcept {
    std::uint8_t word[8] = {};
    if (!file.empty()) std::memcpy(word, file.data(), std::min<std::size_t>(file.size(), sizeof word));
    std::uint64_t size = 0;
    // Built from the top byte down, giving a little-endian value on any host: bytes 5, 1 and zeros
    // make 1 * 256 + 5 = 261.
    for (int i = 7; i >= 0; --i) size = (size << 8) | word[i];
    return static_cast<std::int64_t>(size);
}

TableBytes decodeTable(std::span<const std::uint8_t> file) noexcept {
    const std::int64_t announced = tableSizeWord(file);
    // A word with its top bit set comes out negative and is refused along with 0.
    if (announced <= 0 || announced > kMaxTableSize || file.size() <= 8) return {};
    const auto stream = file.subspan(8);
    const auto wanted = static_cast<std::uint64_t>(announced);

    // When the blocks allow less than S, decoding into S bytes could only
    // succeed by reaching the end of the stream within that bound.
    const StreamExtent extent = scanStream(stream);
    const bool bounded = extent.maxDecodedSize < wanted;
    if (bounded && !extent.complete) return {};
    const std::uint64_t capacity = bounded ? extent.maxDecodedSize : wanted;
    if (capacity == 0) return {};

    TableBytes out;
    try {
        out.resize(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return {};
    }
    const DecodeResult result = decode(out, stream);
    // A full output counts as success only when the announced size set the capacity: 100 announced
    // for a longer stream keeps its first 100 bytes.
    const bool ok = result.status == DecodeStatus::finished ||
                    (result.status == DecodeStatus::outputFull && !bounded);
    if (!ok || result.bytesWritten == 0) return {};
    out.resize(result.bytesWritten);
    return out;
}

}  // namespace nvk::lzfse
