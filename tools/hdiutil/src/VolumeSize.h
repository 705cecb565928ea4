#pragma once
// The size a file system says its volume has, read from the first bytes of
// the volume: ISO 9660 (the primary volume descriptor's volume space size),
// HFS+ and HFSX (the volume header's block size and count), APFS (the
// container superblock's block size and count) and UDF (the end of the
// partition its volume descriptors name). A partition copied out of an
// image is bounded by it: a chunk table may declare far more than the
// volume inside holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nvk::hdiutil {

// How much of a volume's start declaredVolumeSize looks at (UDF's anchor
// lies at 512 KiB).
constexpr std::size_t kVolumeHeadSize = std::size_t{1} << 20;

// None when the head is of no file system named above, or declares a size
// of zero or one that does not fit 64 bits.
std::optional<std::uint64_t> declaredVolumeSize(std::string_view head);

}  // namespace nvk::hdiutil
