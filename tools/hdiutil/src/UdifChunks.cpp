/*
 * Locates a UDIF image's chunk tables and answers questions from their bytes alone.
 * readUdifPartitions goes from the trailer to the XML resource fork and copies each partition's
 * table into a UdifPartition without refusing a malformed one, so the functions that read a table
 * check its size and "mish" mark again first. Fields are big-endian, and a partition's positions
 * and lengths count in 512-byte sectors. crc32WithZeros stands apart: it extends a checksum over a
 * run of zeros by arithmetic, with no zeros in memory.
 */
#include "UdifChunks.h"

#include "nvk/PropertyList.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <fstream>
#include <string>

namespace nvk::hdiutil {

namespace {

constexpr std::size_t kTrailerSize = 512;
// Bounds the single allocation made for the XML, whose length is taken from the file itself.
constexpr std::uint64_t kMaxResourceForkSize = 64u << 20;
constexpr std::size_t kChunkCountOffset = 200;
// A table is a 204-byte header, its last four bytes the entry count, followed by entries of 40
// bytes. Once a table is known to hold 204 bytes, every header field can be read.
constexpr std::size_t kChunksOffset = 204;
constexpr std::size_t kChunkSize = 40;

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// Whether an entry of this kind reads bytes of the image: not zero-filled,
// ignored, a comment or the end.
bool readsData(std::uint32_t kind) {
    return kind != 0x00000000u && kind != 0x00000002u && kind != 0x7ffffffeu && kind != 0xffffffffu;
}

bool isCompressedKind(std::uint32_t kind) { return kind >= 0x80000004u && kind <= 0x80000008u; }

bool chunkListHasCompressedChunk(const PropertyList::Data& mish) {
    if (mish.size() < kChunksOffset || be32(mish.data()) != 0x6d697368u) return false;  // "mish"
    const std::uint64_t count = be32(mish.data() + kChunkCountOffset);
    // The declared count may exceed what the table holds, so the loop also stops at the last whole
    // entry: 300 bytes hold (300 - 204) / 40 = 2 entries, whatever count says.
    const std::uint64_t available = (mish.size() - kChunksOffset) / kChunkSize;
    for (std::uint64_t i = 0; i < count && i < available; ++i) {
        if (isCompressedKind(be32(mish.data() + kChunksOffset + i * kChunkSize))) return true;
    }
    return false;
}

}  // namespace

std::optional<std::vector<UdifPartition>> readUdifPartitions(const std::filesystem::path& image) {
    try {
        std::ifstream in(image, std::ios::binary);
        if (!in) return std::nullopt;
        in.seekg(0, std::ios::end);
        const auto size = static_cast<std::uint64_t>(std::streamoff(in.tellg()));
        // Keeps size - kTrailerSize below from wrapping for a shorter file.
        if (size < kTrailerSize) return std::nullopt;
        std::array<unsigned char, kTrailerSize> trailer{};
        in.seekg(static_cast<std::streamoff>(size - kTrailerSize));
        if (!in.read(reinterpret_cast<char*>(trailer.data()), trailer.size())) return std::nullopt;
        if (be32(trailer.data()) != 0x6b6f6c79u) return std::nullopt;  // "koly"
        const std::uint64_t xmlOffset = be64(trailer.data() + 0xD8);
        const std::uint64_t xmlLength = be64(trailer.data() + 0xE0);
        // The offset is compared with the size first, so size - xmlOffset cannot wrap. In a file
        // of 1000 bytes, offset 900 with length 200 is refused, as 200 > 100.
        if (xmlLength == 0 || xmlLength > kMaxResourceForkSize || xmlOffset > size || xmlLength > size - xmlOffset) {
            return std::nullopt;
        }
        std::string xml(static_cast<std::size_t>(xmlLength), '\0');
        in.seekg(static_cast<std::streamoff>(xmlOffset));
        if (!in.read(xml.data(), static_cast<std::streamsize>(xml.size()))) return std::nullopt;

        const PropertyList plist = PropertyList::parse(xml);
        // A null at one step is passed on to the next, so the single test of partitions covers a
        // missing key or a value of another type at any level.
        const auto* root = plist.dictionary();
        const auto* fork = root ? root->find("resource-fork") : nullptr;
        const auto* forkEntries = fork ? fork->dictionary() : nullptr;
        const auto* blkx = forkEntries ? forkEntries->find("blkx") : nullptr;
        const auto* partitions = blkx ? blkx->array() : nullptr;
        if (!partitions) return std::nullopt;
        std::vector<UdifPartition> result;
        for (const auto& partition : *partitions) {
            const auto* entry = partition.dictionary();
            const auto* data = entry ? entry->find("Data") : nullptr;
            const auto* name = entry ? entry->find("Name") : nullptr;
            // An entry lacking a name or data is kept with an empty one, so the result has one
            // item per list entry and its size can be relied on as the partition count.
            UdifPartition item{name && name->string() ? *name->string() : std::string(),
                                data && data->data() && chunkListHasCompressedChunk(*data->data()), {},
                                be64(trailer.data() + 0x18)};
            if (data && data->data()) item.table = *data->data();
            result.push_back(std::move(item));
        }
        return result;
    } catch (const std::exception&) {
        // Exceptions from parsing or allocation end as the same empty result as the checks above.
        return std::nullopt;
    }
}

bool chunksShareData(const std::vector<UdifPartition>& partitions) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // first byte, one past the last
    for (const auto& partition : partitions) {
        const auto& mish = partition.table;
        if (mish.size() < kChunksOffset || be32(mish.data()) != 0x6d697368u) continue;
        // Entry offsets count from the table's own data offset, which counts from the data fork.
        // Ranges of different partitions can be compared only once both are added.
        const std::uint64_t dataStart = partition.dataForkOffset + be64(mish.data() + 24);
        const std::uint64_t count = be32(mish.data() + kChunkCountOffset);
        const std::uint64_t available = (mish.size() - kChunksOffset) / kChunkSize;
        for (std::uint64_t i = 0; i < count && i < available; ++i) {
            const unsigned char* entry = mish.data() + kChunksOffset + i * kChunkSize;
            const std::uint64_t length = be64(entry + 32);
            // An empty range reads nothing, yet at 50 it would seem to overlap a range of 0 to
            // 100.
            if (!readsData(be32(entry)) || length == 0) continue;
            const std::uint64_t first = dataStart + be64(entry + 24);
            // Saturates instead of wrapping: a wrapped end would be small and hide an overlap with
            // the next range.
            const std::uint64_t end = length > std::numeric_limits<std::uint64_t>::max() - first
                                          ? std::numeric_limits<std::uint64_t>::max()
                                          : first + length;
            ranges.emplace_back(first, end);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    // Comparing neighbours is enough: if a later range starts before this one ends, so does the
    // very next, as starts are sorted. Ranges 0-100 and 100-200 only touch and pass; 0-100 and
    // 50-60 share data.
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second) return true;
    }
    return false;
}

std::uint64_t declaredPartitionSize(const UdifPartition& partition) {
    const auto& mish = partition.table;
    if (mish.size() < kChunksOffset || be32(mish.data()) != 0x6d697368u) return 0;
    const std::uint64_t sectors = be64(mish.data() + 16);
    // Beyond 2^55 - 1 sectors the product would wrap to a small size, so the largest value is
    // given instead. A table of 8 sectors gives 4096.
    return sectors > std::numeric_limits<std::uint64_t>::max() / 512 ? std::numeric_limits<std::uint64_t>::max()
                                                                      : sectors * 512;
}

std::optional<std::uint32_t> partitionCrc(const UdifPartition& partition) {
    const auto& mish = partition.table;
    // The checksum's type (2: CRC-32) and width in bits, then its value.
    if (mish.size() < kChunksOffset || be32(mish.data()) != 0x6d697368u) return std::nullopt;
    // Any other type or width counts as no checksum, which the caller can tell apart from a CRC-32
    // whose value is 0.
    if (be32(mish.data() + 64) != 2 || be32(mish.data() + 68) != 32) return std::nullopt;
    return be32(mish.data() + 72);
}

// Looks for one data entry that reaches offset or beyond; finding none means true. A table that is
// not "mish" gives false, so zeros are not assumed for it.
bool zeroFilledFrom(const UdifPartition& partition, std::uint64_t offset) {
    const auto& mish = partition.table;
    if (mish.size() < kChunksOffset || be32(mish.data()) != 0x6d697368u) return false;
    const std::uint64_t count = be32(mish.data() + kChunkCountOffset);
    const std::uint64_t available = (mish.size() - kChunksOffset) / kChunkSize;
    for (std::uint64_t i = 0; i < count && i < available; ++i) {
        const unsigned char* entry = mish.data() + kChunksOffset + i * kChunkSize;
        // Zero-filled, ignored, a comment, the end: no bytes of their own.
        if (!readsData(be32(entry))) continue;
        const std::uint64_t first = be64(entry + 8);
        const std::uint64_t sectors = be64(entry + 16);
        if (sectors == 0) continue;
        // The entry's last byte, as far as 64 bits go.
        constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
        // The first test keeps first + sectors from wrapping in the second. An entry at sector 8
        // of 8 sectors ends at byte 16 * 512 - 1 = 8191, so offset 8191 gives false and 8192 true.
        const std::uint64_t last =
            sectors > kMax - first || first + sectors > kMax / 512 ? kMax : (first + sectors) * 512 - 1;
        if (last >= offset) return false;
    }
    return true;
}

std::uint32_t crc32WithZeros(std::uint32_t crc, std::uint64_t count) {
    // The CRC-32 of count zeros, from those of runs twice as long at each
    // step, appended with crc32_combine.
    uLong zeros = 0;
    // power is the CRC-32 of length zero bytes throughout the loop, and zeros that of the runs
    // taken so far, starting from 0 for no bytes.
    uLong power = crc32(0, reinterpret_cast<const Bytef*>("\0"), 1);  // one zero byte
    // Walks the binary digits of count. For 5 (101) it takes the run of 1, passes over 2 and takes
    // 4, making 5 zeros in three steps.
    for (std::uint64_t length = 1, left = count; left != 0; length *= 2, left >>= 1) {
        if (left & 1) zeros = crc32_combine(zeros, power, static_cast<z_off_t>(length));
        // No doubling after the highest digit, since that run would go unused.
        if (left > 1) power = crc32_combine(power, power, static_cast<z_off_t>(length));
    }
    return static_cast<std::uint32_t>(crc32_combine(crc, zeros, static_cast<z_off_t>(count)));
}

bool hasCompressedChunks(const std::filesystem::path& image) {
    const auto partitions = readUdifPartitions(image);
    if (!partitions) return false;
    for (const auto& partition : *partitions) {
        if (partition.compressed) return true;
    }
    return false;
}

}  // namespace nvk::hdiutil
