#pragma once
// Makes large images small before they are cached and drawn: decodes the
// image, works out how big it may be (targetSize), and redraws it at that
// size without distorting it.

#include <string>
#include <variant>

#include "nvk/Geometry.h"
#include "nvk/ImageProcessing.h"

namespace nvk {

class AspectRatioRetainingDownsamplingImageProcessor final : public ImageProcessor {
public:
    struct Max {
        struct SizeCase {
            Size value;  // fit inside; may be larger than the image
        };
        struct Dimension {
            double value;  // the shorter side at most this; never enlarges
        };
        struct Width {
            double value;
        };
        struct Height {
            double value;
        };
        std::variant<SizeCase, Dimension, Width, Height> value;

        static Max size(Size s) { return {SizeCase{s}}; }
        static Max dimension(double d) { return {Dimension{d}}; }
        static Max width(double w) { return {Width{w}}; }
        static Max height(double h) { return {Height{h}}; }
        // Text for the cache key, e.g. width(120.0); changing it would orphan
        // every processed image already on disk.
        std::string description() const;
    };

    explicit AspectRatioRetainingDownsamplingImageProcessor(Max bound) : max(bound) {}
    Max max;

    // The target for an image of `image` points (a height of 0 or less
    // counts as aspect ratio 1).
    static Size targetSize(const Max& max, Size image);

    // Names this processor and its bound in cache keys. The missing closing
    // parenthesis is deliberate: existing disk entries were stored that way.
    std::string identifier() const override;
    std::shared_ptr<NSImage> process(const ImageProcessItem& item, const ImageOptions& options) const override;
};

}  // namespace nvk
