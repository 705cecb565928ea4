#pragma once
// Reading the pixel size an encoded image declares, without decoding it,
// and the streaming PNG decoder that scales row by row. Private to the
// decoder (ImageDecoding.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "nvk/ImageDecoding.h"

namespace nvk::image_headers {

// The size in the header of a PNG (IHDR, through libpng), JPEG (the frame
// header, through libjpeg), GIF (the logical screen) or WebP (libwebp);
// none for other formats and for headers that cannot be read.
std::optional<ImagePixelSize> declaredSize(std::span<const std::uint8_t> bytes);

// Decodes a PNG straight to targetWidth x targetHeight: each source pixel
// is added into the target pixel whose box holds it, so only one row of the
// source and the target's pixels exist at once (an interlaced image keeps
// sums for the whole target while its passes arrive). None on any error.
std::shared_ptr<NSImage> decodePNG(std::span<const std::uint8_t> bytes, int targetWidth, int targetHeight);

}  // namespace nvk::image_headers
