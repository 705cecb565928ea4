#pragma once
// An image processor that scales a decoded image down to a bound on its
// size, width or height, keeping its proportions (targetSize computes the
// new size; DownsamplingImageProcessor does the scaling).

#include <string>
#include <variant>

#include "nvk/Geometry.h"
#include "nvk/ImageProcessing.h"

namespace nvk {

class AspectRatioRetainingDownsamplingImageProcessor final : public ImageProcessor {
public:
    struct Max {
        struct SizeCase {
            Size value;  // the result fits in this box, which may exceed the image
        };
        struct Dimension {
            double value;  // caps the shorter side; a smaller image keeps its size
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
        // "width(120.0)" and the like. Processed images on disk are keyed
        // by this text, so its format is fixed.
        std::string description() const;
    };

    explicit AspectRatioRetainingDownsamplingImageProcessor(Max bound) : max(bound) {}
    Max max;

    // The scaled size for an image of `image` points; with no positive
    // height the image is taken as square.
    static Size targetSize(const Max& max, Size image);

    // "...(max: <bound>" with no closing parenthesis: keys already on disk
    // have that form and must keep matching.
    std::string identifier() const override;
    std::shared_ptr<NSImage> process(const ImageProcessItem& item, const ImageOptions& options) const override;
};

}  // namespace nvk
