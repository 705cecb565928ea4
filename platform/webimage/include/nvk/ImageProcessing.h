#pragma once
// Image processors, request modifiers and cache serializers: the extension
// points of the image pipeline (nvk/ImageManager.h).

#include <any>
#include <cstdint>
#include <map>
#include <string_view>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nvk/Async.h"
#include "nvk/Geometry.h"
#include "nvk/NSImage.h"
#include "nvk/URLRequest.h"

namespace nvk {

struct ImageOptions;

// What a processor works on: the downloaded bytes, or an image decoded
// earlier (from the memory or disk store of unprocessed images).
using ImageProcessItem = std::variant<std::shared_ptr<const std::vector<std::uint8_t>>, std::shared_ptr<NSImage>>;

// Immutable; runs on the processing executor.
class ImageProcessor {
public:
    virtual ~ImageProcessor() = default;
    // Tells processed images apart in the caches; equal processors give
    // equal identifiers. The default processor's is empty.
    virtual std::string identifier() const = 0;
    // None when the item cannot become an image.
    virtual std::shared_ptr<NSImage> process(const ImageProcessItem& item, const ImageOptions& options) const = 0;
};

// Bytes are decoded at full size; an image is returned as it is.
class DefaultImageProcessor final : public ImageProcessor {
public:
    static std::shared_ptr<const DefaultImageProcessor> shared();
    std::string identifier() const override { return {}; }
    std::shared_ptr<NSImage> process(const ImageProcessItem& item, const ImageOptions& options) const override;
};

// Shrinks to a size in pixels, keeping the aspect ratio (the longer side of
// the result is at most the longer of width and height), never enlarging.
// Bytes are decoded straight to that size (nvk/ImageDecoding.h).
class DownsamplingImageProcessor final : public ImageProcessor {
public:
    explicit DownsamplingImageProcessor(Size pixelSize) : size_(pixelSize) {}
    Size size() const { return size_; }
    std::string identifier() const override;
    std::shared_ptr<NSImage> process(const ImageProcessItem& item, const ImageOptions& options) const override;

private:
    Size size_;
};

// A download's request with the URL-protocol properties it carries inside
// the process (the mutable request's setProperty(_:forKey:in:)). This
// session runs no URL protocols: the properties are kept for whoever reads
// them and never sent.
struct ImageDownloadRequest {
    URLRequest request;
    std::map<std::string, std::any, std::less<>> protocolProperties;

    void setProperty(std::any value, const std::string& key) { protocolProperties[key] = std::move(value); }
    // Null when absent.
    const std::any* property(std::string_view key) const {
        auto found = protocolProperties.find(key);
        return found == protocolProperties.end() ? nullptr : &found->second;
    }
};

// Changes a download's request before it is sent; none keeps the request.
class ImageRequestModifier {
public:
    virtual ~ImageRequestModifier() = default;
    virtual Async<std::optional<ImageDownloadRequest>> modified(ImageDownloadRequest request) const = 0;
    // Called with the final request when its download starts.
    virtual std::function<void(const ImageDownloadRequest&)> onDownloadTaskStarted() const { return {}; }
};

// Turns images into the bytes of a disk entry and back.
class CacheSerializer {
public:
    virtual ~CacheSerializer() = default;
    // `original`: the downloaded bytes when there are any.
    virtual std::optional<std::vector<std::uint8_t>> data(const NSImage& image,
                                                          const std::vector<std::uint8_t>* original) const = 0;
    virtual std::shared_ptr<NSImage> image(const std::vector<std::uint8_t>& data, const ImageOptions& options) const = 0;
    virtual bool originalDataUsedForSerialization() const = 0;
};

// The downloaded bytes as they came (PNG of the image when there are none);
// entries decode at full size.
class DefaultCacheSerializer final : public CacheSerializer {
public:
    static std::shared_ptr<const DefaultCacheSerializer> shared();
    std::optional<std::vector<std::uint8_t>> data(const NSImage& image,
                                                  const std::vector<std::uint8_t>* original) const override;
    std::shared_ptr<NSImage> image(const std::vector<std::uint8_t>& data, const ImageOptions& options) const override;
    bool originalDataUsedForSerialization() const override { return true; }
};

}  // namespace nvk
