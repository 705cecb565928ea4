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

// Whether the file is a UDIF image with at least one compressed chunk (ADC,
// zlib, bzip2, LZFSE or LZMA). False for anything unreadable or malformed:
// the caller then takes its ordinary path, which reports such images.
bool hasCompressedChunks(const std::filesystem::path& image);

}  // namespace nvk::hdiutil
