/*
 * Compares two images by mean colour difference, encodes images as PNG or JPEG, and composes a
 * badge over a base image. The comparison and both encoders go through the image's TIFF
 * representation and a bitmap decoded from it, and give nullopt when either step fails. The async
 * encoders run the synchronous ones after hopping to the shared concurrent executor and turn a
 * missing result into ImageConversionError.
 */
#include "nvk/ImageConversion.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

#include "nvk/GlobalConcurrentExecutor.h"

namespace nvk {

ImageConversionError::ImageConversionError()
    : Error("AppKitToolbelt.NSImage.ConversionError", 0, "Image conversion failed") {}

std::optional<double> MeanAbsoluteErrorImageDiffer::difference(const NSImage& a, const NSImage& b) const {
    auto tiffA = a.tiffRepresentation();
    if (!tiffA) return std::nullopt;
    auto tiffB = b.tiffRepresentation();
    if (!tiffB) return std::nullopt;
    auto repA = NSBitmapImageRep::withData(*tiffA);
    auto repB = NSBitmapImageRep::withData(*tiffB);
    if (!repA || !repB) return std::nullopt;
    // Pixels are compared position by position, so bitmaps of different size have no difference
    // value rather than a large one.
    if (repA->pixelsWide() != repB->pixelsWide() || repA->pixelsHigh() != repB->pixelsHigh()) return std::nullopt;
    const int w = repA->pixelsWide(), h = repA->pixelsHigh();
    if (w == 0 || h == 0) return std::nullopt;
    cairo_surface_t* sa = repA->surface();
    cairo_surface_t* sb = repB->surface();
    const unsigned char* da = cairo_image_surface_get_data(sa);
    const unsigned char* db = cairo_image_surface_get_data(sb);
    const int stA = cairo_image_surface_get_stride(sa), stB = cairo_image_surface_get_stride(sb);
    double sums[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y) {
        // Rows are found by stride, in bytes, because Cairo may pad them and the two surfaces need
        // not have the same stride.
        auto* ra = reinterpret_cast<const std::uint32_t*>(da + static_cast<std::ptrdiff_t>(y) * stA);
        auto* rb = reinterpret_cast<const std::uint32_t*>(db + static_cast<std::ptrdiff_t>(y) * stB);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Shifts of 16, 8 and 0 pick red, green and blue; the top byte of the pixel is not
                // compared.
                int shift = 16 - 8 * c;
                sums[c] += std::abs(static_cast<int>((ra[x] >> shift) & 0xFF) - static_cast<int>((rb[x] >> shift) & 0xFF));
            }
    }
    // The one averaged pixel, as 8-bit channels.
    double total = 0;
    // Each channel mean is rounded to a whole step, so a mean below 0.5 counts as no difference.
    // For two pixels where one differs by 100 in red, the mean is 50 and the result 50 / 765,
    // about 0.065. Black against white gives 3 * 255 = 765, hence 1.0.
    for (double s : sums) total += std::round(s / (static_cast<double>(w) * h));
    return total / 765.0;
}

std::optional<std::vector<std::uint8_t>> pngData(const NSImage& image) {
    auto tiff = image.tiffRepresentation();
    if (!tiff) return std::nullopt;
    auto rep = NSBitmapImageRep::withData(*tiff);
    if (!rep) return std::nullopt;
    return rep->representationUsingType(NSBitmapImageRep::FileType::png, {});
}

std::optional<std::vector<std::uint8_t>> jpegData(const NSImage& image, double compressionFactor) {
    auto tiff = image.tiffRepresentation();
    if (!tiff) return std::nullopt;
    auto rep = NSBitmapImageRep::withData(*tiff);
    if (!rep) return std::nullopt;
    return rep->representationUsingType(NSBitmapImageRep::FileType::jpeg, {compressionFactor});
}

Async<std::vector<std::uint8_t>> pngDataAsync(std::shared_ptr<const NSImage> image) {
    co_await GlobalConcurrentExecutor::shared().hop();
    // A null image takes the same path as a failed encoding and ends in ImageConversionError.
    auto data = image ? pngData(*image) : std::nullopt;
    if (!data) throw ImageConversionError();
    co_return std::move(*data);
}

Async<std::vector<std::uint8_t>> jpegDataAsync(std::shared_ptr<const NSImage> image, double compressionFactor) {
    co_await GlobalConcurrentExecutor::shared().hop();
    auto data = image ? jpegData(*image, compressionFactor) : std::nullopt;
    if (!data) throw ImageConversionError();
    co_return std::move(*data);
}

std::shared_ptr<NSImage> withBadge(const NSImage& base, const NSImage& badge) {
    const double w = base.size().width, h = base.size().height;
    auto out = std::make_shared<NSImage>(Size{w, h});
    out->lockFocus();
    base.drawAtPoint({0, 0}, Rect(0, 0, w, h), NSImage::CompositingOperation::sourceOver, 1.0);
    // The badge covers 45% of the base in each direction, flush with the right edge at y = 0: on a
    // 100 by 100 base it fills x 55 to 100 and y 0 to 45. It is stretched to the base's
    // proportions, not its own, and must be drawn after the base to lie on top.
    badge.drawInRect(Rect(w - 0.45 * w, 0, 0.45 * w, 0.45 * h), Rect(Point{0, 0}, badge.size()),
                     NSImage::CompositingOperation::sourceOver, 1.0);
    out->unlockFocus();
    return out;
}

std::shared_ptr<NSImage> systemSymbol(const std::string& name) {
    return NSImage::imageWithSystemSymbolName(name, std::nullopt);
}

}  // namespace nvk
