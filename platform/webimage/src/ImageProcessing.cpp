/*
 * Turns image bytes or already decoded images into the image to show, and converts between images
 * and the bytes a cache keeps. Both processors accept either kind of item and decode only when it
 * holds bytes; null bytes give a null image.
 */
#include "nvk/ImageProcessing.h"

#include <cstdio>

#include "nvk/ImageDecoding.h"
#include "nvk/ImageManager.h"

namespace nvk {

std::shared_ptr<const DefaultImageProcessor> DefaultImageProcessor::shared() {
    // The pointer is allocated once and never freed, so the instance stays usable while other
    // statics are destroyed at exit.
    static const auto* processor = new std::shared_ptr<const DefaultImageProcessor>(std::make_shared<DefaultImageProcessor>());
    return *processor;
}

std::shared_ptr<NSImage> DefaultImageProcessor::process(const ImageProcessItem& item, const ImageOptions&) const {
    if (auto* image = std::get_if<std::shared_ptr<NSImage>>(&item)) return *image;
    const auto& data = std::get<std::shared_ptr<const std::vector<std::uint8_t>>>(item);
    return data ? decodeImage(*data) : nullptr;
}

std::string DownsamplingImageProcessor::identifier() const {
    char text[96];
    // RemoteImageView::body builds its cache key from this text, so rewording it changes the keys.
    std::snprintf(text, sizeof text, "nvk.webimage.DownsamplingImageProcessor(%g, %g)", size_.width, size_.height);
    return text;
}

std::shared_ptr<NSImage> DownsamplingImageProcessor::process(const ImageProcessItem& item, const ImageOptions&) const {
    if (auto* image = std::get_if<std::shared_ptr<NSImage>>(&item)) return downsampledImage(*image, size_);
    const auto& data = std::get<std::shared_ptr<const std::vector<std::uint8_t>>>(item);
    return data ? decodeImage(*data, size_) : nullptr;
}

std::shared_ptr<const DefaultCacheSerializer> DefaultCacheSerializer::shared() {
    static const auto* serializer = new std::shared_ptr<const DefaultCacheSerializer>(std::make_shared<DefaultCacheSerializer>());
    return *serializer;
}

std::optional<std::vector<std::uint8_t>> DefaultCacheSerializer::data(const NSImage& image,
                                                                      const std::vector<std::uint8_t>* original) const {
    // Original bytes are kept as they are, whatever their format; PNG encoding is the fallback
    // when there are none.
    if (original && !original->empty()) return *original;
    return encodedPNGData(image);
}

std::shared_ptr<NSImage> DefaultCacheSerializer::image(const std::vector<std::uint8_t>& data, const ImageOptions&) const {
    return decodeImage(data);
}

}  // namespace nvk
