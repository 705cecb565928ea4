/*
 * Walks a stream block by block, either decoding into the caller's buffer or just adding up how
 * much the blocks could produce. Both walks let readBlock parse at the cursor, act on the block's
 * kind and step forward by its size until the end marker. One Output serves all blocks of a
 * decode, so the write position carries over and matches can reach into what earlier blocks wrote.
 */
#include "nvk/LZFSEDecoder.h"

#include <cstring>
#include <vector>

#include "Block.h"
#include "LZFSEBlock.h"
#include "LZVNBlock.h"
#include "Output.h"

namespace nvk::lzfse {

using detail::Block;
using detail::BlockKind;
using detail::BlockStatus;

// An empty result means failure with no bytes reported, even if part of dst has already been
// overwritten.
DecodeResult decode(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) noexcept {
    const std::uint8_t* p = src.data();
    const std::uint8_t* const srcEnd = p + src.size();
    detail::Output out{dst.data(), dst.data(), dst.data() + dst.size()};
    std::vector<std::uint8_t> literals;
    detail::LZFSEBlockHeader header;
    const auto written = [&out] { return static_cast<std::size_t>(out.pos - out.begin); };

    for (;;) {
        Block block;
        if (!detail::readBlock(p, srcEnd, block, header)) return {};
        if (block.kind == BlockKind::endOfStream) return {written(), DecodeStatus::finished};
        // Checked after the end marker, so a buffer of exactly the decoded size ends as finished.
        // Blocks of raw size 0 need no room and pass.
        if (block.rawSize != 0 && out.pos == out.end) return {written(), DecodeStatus::outputFull};

        BlockStatus status = BlockStatus::failed;
        switch (block.kind) {
        case BlockKind::stored: {
            const detail::BlockWindow window = detail::blockWindow(out, block.rawSize);
            const auto n = static_cast<std::size_t>(window.limit - out.pos);
            // An empty dst may have a null pointer, which memcpy does not allow even for 0 bytes.
            if (n != 0) std::memcpy(out.pos, block.payload, n);
            out.pos += n;
            status = window.cut ? BlockStatus::outputFull : BlockStatus::done;
            break;
        }
        case BlockKind::lzvn:
            status = detail::decodeLZVNBlock(block, out);
            break;
        case BlockKind::lzfse:
            status = detail::decodeLZFSEBlock(block, header, out, literals);
            break;
        case BlockKind::endOfStream:
            break;
        }
        if (status == BlockStatus::failed) return {};
        if (status == BlockStatus::outputFull) return {written(), DecodeStatus::outputFull};
        p += block.size;
    }
}

std::size_t decodeBuffer(std::uint8_t* dst, std::size_t capacity, const std::uint8_t* src,
                         std::size_t srcSize) noexcept {
    // A null pointer is accepted only with size 0. The returned 0 does not tell a failure from an
    // empty result.
    if ((dst == nullptr && capacity != 0) || (src == nullptr && srcSize != 0)) return 0;
    return decode({dst, capacity}, {src, srcSize}).bytesWritten;
}

StreamExtent scanStream(std::span<const std::uint8_t> src) noexcept {
    const std::uint8_t* p = src.data();
    const std::uint8_t* const srcEnd = p + src.size();
    detail::LZFSEBlockHeader header;
    StreamExtent extent;
    for (;;) {
        Block block;
        if (!detail::readBlock(p, srcEnd, block, header)) return extent;
        if (block.kind == BlockKind::endOfStream) {
            extent.complete = true;
            return extent;
        }
        // If a later block cannot be read, the sum so far is returned without `complete` being
        // set.
        extent.maxDecodedSize += detail::maxBlockOutput(block, header);
        p += block.size;
    }
}

}  // namespace nvk::lzfse
