#pragma once
// The design system's image at a URL. Download, decoding, caching and
// display belong to the image pipeline (cachedRemoteImage, the shared image
// cache); this view decides the cache key, the processor (three pixels per
// point for a fixed size, the aspect-keeping one for a maximum dimension),
// the placeholder (custom, or the loading colour shining while loading),
// the fallback on failure, the fade, the priority, the conversation the
// request belongs to, and the callbacks.
//
// onFailure is called once for every load that ends without an image, a
// cancelled one (the URL-loading cancelled error, or an error that
// represents cancellation) included; a cancellation is still no failure:
// the state returns to idle initial with no failure recorded, so the
// placeholder stops shining. onSuccess gets the loaded image. Both run on
// the main executor.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "nvk/Executor.h"
#include "nvk/ImageProcessing.h"
#include "nvk/NSImage.h"
#include "nvk/URL.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/View.h"

namespace nvk {

struct RemoteImagePart {
    struct SizeConstraint {
        struct Fixed {
            Size size;
            ui::ContentMode contentMode = ui::ContentMode::fill;
        };
        struct AspectRatio {
            std::optional<double> ratio;
            ui::ContentMode contentMode = ui::ContentMode::fit;
            // The decoded image's largest dimension, handed on unchanged.
            std::optional<double> maxDimension;
        };
        std::variant<Fixed, AspectRatio> value;

        static SizeConstraint fixed(Size size, ui::ContentMode mode) { return {Fixed{size, mode}}; }
        static SizeConstraint aspectRatio(std::optional<double> ratio, ui::ContentMode mode,
                                          std::optional<double> maxDimension = std::nullopt) {
            return {AspectRatio{ratio, mode, maxDimension}};
        }
        // Downsampling to 3 × the frame for fixed; none (full size) for an
        // aspect ratio without a maximum; the aspect-keeping processor to the
        // maximum dimension otherwise.
        std::shared_ptr<const ImageProcessor> defaultImageProcessor() const;
    };

    enum class DownloadPriority { default_, high, low };

    std::optional<URL> url;
    std::optional<std::string> conversationID;
    SizeConstraint size = SizeConstraint::aspectRatio(std::nullopt, ui::ContentMode::fit);
    std::shared_ptr<NSImage> fallbackImage;
    std::function<ui::View()> customPlaceholder;
    std::optional<std::string> overrideCacheKey;
    std::shared_ptr<const ImageProcessor> overrideImageProcessor;
    std::shared_ptr<Executor> processingQueue;
    std::optional<double> fadeInDuration;
    DownloadPriority downloadPriority = DownloadPriority::default_;
    std::function<void()> onFailure;
    std::function<void(const std::shared_ptr<NSImage>&)> onSuccess;

    // A site's icon: the favicon service at max(size, 128) pixels (no source
    // without a site, a host, or for a size that is not finite), the globe
    // as fallback, fixed and filled, fading in over 0.1 s, under a 1-point
    // light border 0.5 points inside a 12-point continuous rounded frame.
    static RemoteImagePart faviconPart(const std::optional<URL>& site, double size);
    static ui::View favicon(const std::optional<URL>& site, double size);

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
