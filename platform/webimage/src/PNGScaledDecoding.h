#pragma once
// The streaming PNG decoder that scales row by row. Private to the decoder
// (ImageDecoding.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "nvk/ImageDecoding.h"

namespace nvk::png_scaled_decoding {

// Decodes a PNG straight to targetWidth x targetHeight: each source pixel
// is added into the target pixel whose box holds it, so only one row of the
// source and the target's pixels exist at once (an interlaced image keeps
// sums for the whole target while its passes arrive). None on any error.
std::shared_ptr<NSImage> decodePNG(std::span<const std::uint8_t> bytes, int targetWidth, int targetHeight);

}  // namespace nvk::png_scaled_decoding
