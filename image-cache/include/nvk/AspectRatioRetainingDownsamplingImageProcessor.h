#pragma once
// Shrinks a decoded image to a bound while keeping its aspect ratio: the
// image is decoded first, then scaled down to the target size in points.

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
        // The bound as cache keys write it: the case name, then its values
        // in parentheses (a size as a parenthesised pair).
        std::string description() const;
    };

    explicit AspectRatioRetainingDownsamplingImageProcessor(Max bound) : max(bound) {}
    Max max;

    // The target for an image of `image` points (a height of 0 or less
    // counts as aspect ratio 1).
    static Size targetSize(const Max& max, Size image);

    // The cache key: the processor's name, then the bound's description.
    // Keys on disk were written this way, with no closing parenthesis, so
    // it stays as it is.
    std::string identifier() const override;
    std::shared_ptr<NSImage> process(const ImageProcessItem& item, const ImageOptions& options) const override;
};

}  // namespace nvk
