#include "VolumeSize.h"

#include <limits>

namespace nvk::hdiutil {

namespace volume_size {

std::uint64_t little(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint64_t big(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<std::uint64_t> product(std::uint64_t blocks, std::uint64_t blockSize) {
    if (blocks == 0 || blockSize == 0 || blocks > std::numeric_limits<std::uint64_t>::max() / blockSize) {
        return std::nullopt;
    }
    return blocks * blockSize;
}

bool has(std::string_view head, std::size_t at, std::string_view text) {
    return head.size() >= at + text.size() && head.substr(at, text.size()) == text;
}

// The primary volume descriptor is sector 16 of 2048 bytes: type 1,
// "CD001", the volume space size (both-endian, little first) at 80 and the
// logical block size at 128.
std::optional<std::uint64_t> iso9660(std::string_view head) {
    constexpr std::size_t kDescriptor = 16 * 2048;
    if (head.size() < kDescriptor + 132 || head[kDescriptor] != 1 || !has(head, kDescriptor + 1, "CD001")) {
        return std::nullopt;
    }
    return product(little(head, kDescriptor + 80, 4), little(head, kDescriptor + 128, 2));
}

// The volume header at 1024: "H+" or "HX", then the block size at 40 and
// the total block count at 44, big-endian.
std::optional<std::uint64_t> hfsPlus(std::string_view head) {
    constexpr std::size_t kHeader = 1024;
    if (head.size() < kHeader + 48 || !(has(head, kHeader, "H+") || has(head, kHeader, "HX"))) return std::nullopt;
    return product(big(head, kHeader + 44, 4), big(head, kHeader + 40, 4));
}

// The container superblock: "NXSB" at 32, the block size at 36 and the
// block count at 40, little-endian.
std::optional<std::uint64_t> apfs(std::string_view head) {
    if (head.size() < 48 || !has(head, 32, "NXSB")) return std::nullopt;
    return product(little(head, 40, 8), little(head, 36, 4));
}

// The anchor volume descriptor pointer (tag 2) at sector 256 of 2048
// bytes names the main volume descriptor sequence; its partition
// descriptors (tag 5) give each partition's start and length in sectors.
std::optional<std::uint64_t> udf(std::string_view head) {
    constexpr std::uint64_t kSector = 2048;
    constexpr std::size_t kAnchor = 256 * kSector;
    if (head.size() < kAnchor + kSector || little(head, kAnchor, 2) != 2) return std::nullopt;
    const std::uint64_t length = little(head, kAnchor + 16, 4);
    const std::uint64_t location = little(head, kAnchor + 20, 4);
    std::optional<std::uint64_t> end;
    for (std::uint64_t sector = location; sector < location + length / kSector; ++sector) {
        if ((sector + 1) * kSector > head.size()) break;
        const auto at = static_cast<std::size_t>(sector * kSector);
        const std::uint64_t tag = little(head, at, 2);
        if (tag == 8) break;  // the terminating descriptor
        if (tag != 5) continue;
        const std::uint64_t sectors = little(head, at + 188, 4) + little(head, at + 192, 4);
        const auto size = product(sectors, kSector);
        if (size && (!end || *size > *end)) end = size;
    }
    return end;
}

}  // namespace volume_size

std::optional<std::uint64_t> declaredVolumeSize(std::string_view head) {
    using namespace volume_size;
    for (const auto reader : {iso9660, hfsPlus, apfs, udf}) {
        if (const auto size = reader(head)) return size;
    }
    return std::nullopt;
}

}  // namespace nvk::hdiutil
