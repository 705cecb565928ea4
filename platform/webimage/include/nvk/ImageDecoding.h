#pragma once
// Decoding downloaded image bytes with gdk-pixbuf (PNG, JPEG, GIF's first
// frame, WebP through webp-pixbuf-loader) into an NSImage whose size is its
// pixel size, and sniffing an image's format from its first bytes.
//
// A bound asks the decoder for a smaller image while it decodes: JPEG then
// decodes at 1/2, 1/4 or 1/8 of its size before the last exact scaling, so
// a large photo never exists in memory at full size. The result keeps the
// aspect ratio, its longer side at most the bound's longer side, and is
// never larger than the image itself.
//
// Bytes are outside input: more than kMaximumEncodedBytes, or a decoded side
// above kMaximumPixelSide after the bound, decodes to none (a larger image
// is decoded scaled down to fit). Safe from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "nvk/Geometry.h"
#include "nvk/NSImage.h"

namespace nvk {

enum class ImageFormat { unknown, png, jpeg, gif };

// PNG, JPEG and GIF by their signatures; needs more than 8 bytes (fewer
// are unknown).
ImageFormat imageFormat(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kMaximumEncodedBytes = 64u << 20;
inline constexpr int kMaximumPixelSide = 16384;

// maxPixelSize: the bound in pixels (the longer of its two sides counts);
// none decodes at full size.
std::shared_ptr<NSImage> decodeImage(std::span<const std::uint8_t> bytes, std::optional<Size> maxPixelSize = std::nullopt);

// The image scaled (never enlarged) so that its longer side is at most the
// bound's longer side; the image itself when it already fits.
std::shared_ptr<NSImage> downsampledImage(const std::shared_ptr<NSImage>& image, Size maxPixelSize);

// PNG bytes of the image's largest representation; none without one.
std::optional<std::vector<std::uint8_t>> encodedPNGData(const NSImage& image);

}  // namespace nvk
