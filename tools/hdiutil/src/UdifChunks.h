#pragma once
// A look at a UDIF image's chunk table, without decoding any chunk: the
// trailer ("koly") names the XML resource fork, whose "blkx" entries hold
// each partition's chunk list ("mish").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nvk::hdiutil {

struct UdifPartition {
    // The entry's name, such as "whole disk (Apple_ISO : 0)".
    std::string name;
    bool compressed = false;
    // The chunk table ("mish"), and where the image's data fork starts
    // (the table's offsets count from there).
    std::vector<std::uint8_t> table;
    std::uint64_t dataForkOffset = 0;
};

// The partitions of a UDIF image in the order of its "blkx" list; none for
// anything unreadable or malformed.
std::optional<std::vector<UdifPartition>> readUdifPartitions(const std::filesystem::path& image);

// Whether two entries of the chunk tables read the same bytes of the image.
// No image is made so: entries sharing one compressed range decode to far
// more than the image holds (a few KB naming one 16 MiB chunk a thousand
// times), so such an image is refused before anything is decoded.
bool chunksShareData(const std::vector<UdifPartition>& partitions);

// The partition's size in bytes as its chunk table declares it, and the
// CRC-32 of its bytes when the table carries one.
std::uint64_t declaredPartitionSize(const UdifPartition& partition);
std::optional<std::uint32_t> partitionCrc(const UdifPartition& partition);

// Whether every byte of the partition from offset on lies in a zero-filled
// or ignored entry of its table (true when none lies beyond offset).
bool zeroFilledFrom(const UdifPartition& partition, std::uint64_t offset);

// The CRC-32 of some bytes followed by count zero bytes, from the CRC-32
// of those bytes, in a few dozen steps whatever the count.
std::uint32_t crc32WithZeros(std::uint32_t crc, std::uint64_t count);

// Whether the file is a UDIF image with at least one compressed chunk (ADC,
// zlib, bzip2, LZFSE or LZMA). False for anything unreadable or malformed:
// the caller then takes its ordinary path, which reports such images.
bool hasCompressedChunks(const std::filesystem::path& image);

}  // namespace nvk::hdiutil
