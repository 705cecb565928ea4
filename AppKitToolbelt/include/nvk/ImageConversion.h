#pragma once
// Image comparison, PNG and JPEG encoding (plain and asynchronous), badges
// and symbol images.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/Async.h"
#include "nvk/Error.h"
#include "nvk/NSImage.h"

namespace nvk {

// One number for how far two images differ; none when they cannot be
// compared.
class ImageDiffer {
public:
    virtual ~ImageDiffer() = default;
    virtual std::optional<double> difference(const NSImage& a, const NSImage& b) const = 0;
};

// The mean absolute difference of the red, green and blue channels over
// all pixels, 0 to 1: each channel's mean difference rounded to 8 bits,
// (R + G + B) / 765. None without TIFF data for either image, or for pixel
// sizes that differ.
class MeanAbsoluteErrorImageDiffer final : public ImageDiffer {
public:
    std::optional<double> difference(const NSImage& a, const NSImage& b) const override;
};

// "Image conversion failed".
class ImageConversionError final : public Error {
public:
    enum class Code { failed };
    ImageConversionError();
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<ImageConversionError>(*this); }
};

std::optional<std::vector<std::uint8_t>> pngData(const NSImage& image);
// compressionFactor: 0 = smallest, 1 = best quality.
std::optional<std::vector<std::uint8_t>> jpegData(const NSImage& image, double compressionFactor);
// On the shared concurrent executor; ImageConversionError when encoding
// fails. The image must stay unchanged meanwhile.
Async<std::vector<std::uint8_t>> pngDataAsync(std::shared_ptr<const NSImage> image);
Async<std::vector<std::uint8_t>> jpegDataAsync(std::shared_ptr<const NSImage> image, double compressionFactor);

// The base image with `badge` stretched into its bottom-right corner, 45 %
// of its width and height (unflipped coordinates).
std::shared_ptr<NSImage> withBadge(const NSImage& base, const NSImage& badge);
// NSImage::imageWithSystemSymbolName without a description.
std::shared_ptr<NSImage> systemSymbol(const std::string& name);

}  // namespace nvk
