// The size a volume's own header declares, which bounds the copy of a
// partition however large its chunk table says it is.

#include "VolumeSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace nvk::hdiutil::volume_size_tests {

// Writes over the bytes at the given offset, first growing the head with zeros if it is too short.
// Returning the same string lets the builders below end with their last write.
std::string& put(std::string& head, std::size_t at, std::string_view bytes) {
    if (head.size() < at + bytes.size()) head.resize(at + bytes.size(), '\0');
    head.replace(at, bytes.size(), bytes);
    return head;
}

// Lowest byte first; whatever doesn't fit the width is dropped. 190 in four bytes becomes BE 00 00
// 00.
std::string little(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// Highest byte first: 1000 in four bytes becomes 00 00 03 E8.
std::string big(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = width - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

std::string iso(std::uint64_t blocks, std::uint64_t blockSize) {
    std::string head(40 << 10, '\0');
    // The literal is split because a hex escape takes in every hex digit after it, and the C and D
    // of the signature would be swallowed.
    put(head, 32768, "\x01" "CD001");
    // ISO 9660 stores these numbers twice, little-endian and then big-endian, so four bytes of
    // value fill eight.
    put(head, 32768 + 80, little(blocks, 4) + big(blocks, 4));
    return put(head, 32768 + 128, little(blockSize, 2) + big(blockSize, 2));
}

std::string hfsPlus(std::string_view signature, std::uint64_t blockSize, std::uint64_t blocks) {
    std::string head(4096, '\0');
    put(head, 1024, signature);
    put(head, 1024 + 40, big(blockSize, 4));
    return put(head, 1024 + 44, big(blocks, 4));
}

std::string apfs(std::uint64_t blockSize, std::uint64_t blocks) {
    std::string head(4096, '\0');
    put(head, 32, "NXSB");
    put(head, 36, little(blockSize, 4));
    return put(head, 40, little(blocks, 8));
}

// The anchor at sector 256 names a sequence at sector 32 holding a
// partition descriptor at 33, then the terminator.
std::string udf(std::uint64_t start, std::uint64_t length) {
    std::string head(kVolumeHeadSize, '\0');
    put(head, 256 * 2048, little(2, 2));
    // The extent is given as a length in bytes, 16 sectors, followed by its first sector, 32.
    put(head, 256 * 2048 + 16, little(16 * 2048, 4) + little(32, 4));
    put(head, 33 * 2048, little(5, 2));
    put(head, 33 * 2048 + 188, little(start, 4) + little(length, 4));
    return put(head, 34 * 2048, little(8, 2));
}

TEST(HdiutilVolumeSize, EachFileSystemDeclaresItsSize) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<std::uint64_t> size;
    };
    // The UDF size reaches from the start of the volume to the end of the partition: 288 + 1000 =
    // 1288 sectors. For the APFS overflow, 4096 times 2^62 is 2^74, which must give no size rather
    // than a wrapped one. The cut ISO ends at offset 100 of its descriptor, so the block count at
    // 80 is there but the block size at 128 is gone.
    const Case cases[] = {
        {"iso", iso(190, 2048), 190 * 2048},
        {"hfs+", hfsPlus("H+", 4096, 1000), 4096000},
        {"hfsx", hfsPlus("HX", 512, 3), 1536},
        {"apfs", apfs(4096, 5000), std::uint64_t{4096} * 5000},
        {"udf", udf(288, 1000), std::uint64_t{1288} * 2048},
        {"iso-of-no-blocks", iso(0, 2048), std::nullopt},
        {"hfs+-of-no-block-size", hfsPlus("H+", 0, 1000), std::nullopt},
        {"apfs-beyond-64-bits", apfs(4096, std::uint64_t{1} << 62), std::nullopt},
        {"iso-cut-before-its-descriptor", iso(190, 2048).substr(0, 32768 + 100), std::nullopt},
        {"udf-cut-before-its-anchor", udf(288, 1000).substr(0, 256 * 2048), std::nullopt},
        {"zeros", std::string(kVolumeHeadSize, '\0'), std::nullopt},
        {"text", "not a volume\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing row, since the head itself is mostly unprintable bytes.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(declaredVolumeSize(c.head), c.size);
    }
}

}  // namespace nvk::hdiutil::volume_size_tests
