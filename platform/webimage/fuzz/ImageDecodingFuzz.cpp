// Downloaded image bytes are outside input: whatever they hold, decoding
// gives none or an image no larger than the pixel side limit and the bound
// asked for, within the decoding budget. The first byte picks the bound.

#include "nvk/ImageDecoding.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::optional<nvk::Size> bound =
        data[0] == 0 ? std::nullopt : std::optional<nvk::Size>(nvk::Size{static_cast<double>(data[0]), static_cast<double>(data[0])});
    const auto image = nvk::decodeImage(std::span<const std::uint8_t>(data + 1, size - 1), bound);
    if (!image) return 0;
    const int longest = bound ? data[0] : nvk::kMaximumPixelSide;
    if (image->pixelWidth() > longest || image->pixelHeight() > longest) std::abort();
    return 0;
}
