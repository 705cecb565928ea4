#pragma once
// Decoding downloaded image bytes with gdk-pixbuf (PNG, JPEG, GIF's first
// frame, WebP through webp-pixbuf-loader) into an NSImage whose size is its
// pixel size, and sniffing an image's format from its first bytes.
//
// A bound asks the decoder for a smaller image while it decodes, so a large
// image never exists in memory at full size: PNG is decoded row by row into
// the target (each source pixel added into the target pixel whose box holds
// it), JPEG decodes at 1/2, 1/4 or 1/8 of its size before the last exact
// scaling. GIF and WebP are decoded whole, then scaled. The result keeps the
// aspect ratio, its longer side at most the bound's longer side, and is
// never larger than the image itself.
//
// Bytes are outside input. Only PNG, JPEG, GIF and WebP are decoded, and
// only after the size their header declares is read (nvk/ImageHeader.h):
// more than kMaximumPixelArea pixels, or more than kMaximumEncodedBytes of bytes,
// decodes to none before any pixel buffer exists; so does a decode that
// would hold more than kMaximumDecodedBytes, and a PNG whose pixel data is
// too short to deflate to the rows it declares. A loader of another format
// that announces a size other than the header's, or beyond the budget, is
// fed no further. A result side is at most
// kMaximumPixelSide (a larger image is decoded scaled down to fit). Safe
// from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "nvk/Geometry.h"
#include "nvk/ImageHeader.h"
#include "nvk/NSImage.h"

namespace nvk {

inline constexpr std::size_t kMaximumEncodedBytes = 64u << 20;
inline constexpr int kMaximumPixelSide = 16384;
// What the pixel budget decodes to (4 bytes a pixel): no decode holds more,
// its working buffers included (an interlaced PNG scaled while it decodes
// keeps sums for every target row), or it decodes to none before any of
// it is allocated.
inline constexpr std::uint64_t kMaximumDecodedBytes = static_cast<std::uint64_t>(kMaximumPixelArea) * 4;
// maxPixelSize: the bound in pixels (the longer of its two sides counts);
// none decodes at full size.
std::shared_ptr<NSImage> decodeImage(std::span<const std::uint8_t> bytes, std::optional<Size> maxPixelSize = std::nullopt);

// The image scaled (never enlarged) so that its longer side is at most the
// bound's longer side; the image itself when it already fits.
std::shared_ptr<NSImage> downsampledImage(const std::shared_ptr<NSImage>& image, Size maxPixelSize);

// PNG bytes of the image's largest representation; none without one.
std::optional<std::vector<std::uint8_t>> encodedPNGData(const NSImage& image);

}  // namespace nvk
