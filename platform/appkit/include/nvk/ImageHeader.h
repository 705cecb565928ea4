#pragma once
// What an encoded image's header declares, read without decoding pixels,
// and the pixel bound every decoder of outside bytes holds to: an image
// declaring more than kMaximumPixelArea pixels is refused before any pixel
// buffer exists (NSImage::withData, the remote-image pipeline). Safe from
// any thread.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class NSImage;

enum class ImageFormat { unknown, png, jpeg, gif, webp };

// PNG, JPEG, GIF and WebP by their signatures; needs more than 8 bytes
// (fewer are unknown), WebP its first 12.
ImageFormat imageFormat(std::span<const std::uint8_t> bytes);

// 64 Mi pixels (8192 x 8192): 256 MiB at four bytes a pixel.
inline constexpr std::int64_t kMaximumPixelArea = std::int64_t{1} << 26;

struct ImagePixelSize {
    std::int64_t width = 0, height = 0;
    // The pixel count; the greatest 64-bit value when the sides are too
    // large for it to hold (so such a size is never within a bound), 0 for
    // a side of none. Sides are checked before they are multiplied.
    std::int64_t area() const {
        if (width <= 0 || height <= 0) return 0;
        if (width > std::numeric_limits<std::int64_t>::max() / height) return std::numeric_limits<std::int64_t>::max();
        return width * height;
    }
    bool operator==(const ImagePixelSize&) const = default;
};

// The size in the header of a PNG (IHDR), JPEG (the frame header, through
// libjpeg), GIF (the logical screen) or WebP (libwebp); none for other
// formats and for headers that cannot be read.
std::optional<ImagePixelSize> declaredPixelSize(std::span<const std::uint8_t> bytes);

// True when the header declares more than kMaximumPixelArea pixels.
bool exceedsMaximumPixelArea(std::span<const std::uint8_t> bytes);

// Why encoded image data gave no image. Thrown as TypedError<ImageDataError>.
struct ImageDataError {
    // tooLarge: the image declares more than kMaximumPixelArea pixels (or
    // a side of none); nothing of it was decoded. unreadable: no decoder
    // took the data.
    enum class Reason { empty, tooLarge, unreadable };
    Reason reason;
    // tooLarge: the size the image declares.
    ImagePixelSize declared{};
    static constexpr std::string_view errorDomain = "NSImage.ImageDataError";
    std::int64_t errorCode() const { return static_cast<std::int64_t>(reason); }
    std::string errorDescription() const;
};

// NSImage::withData that says why there is no image: throws
// TypedError<ImageDataError>. Formats whose header is not read here (TIFF,
// BMP, ...) are held to the same bound once their decoder has read the
// size, before it makes the pixels.
std::shared_ptr<NSImage> decodedImageData(const std::vector<std::uint8_t>& data);

}  // namespace nvk
