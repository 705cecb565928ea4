/*
 * Shrinks images to a bound while keeping their width to height ratio. process() decodes the item,
 * asks targetSize() for the size that fits the bound, and hands the decoded image to the
 * pipeline's downsampling processor with that size. The bound is a variant of four cases. Both
 * targetSize() and description() end in a plain else for the height case, so a fifth case would
 * land there unless each gets its own branch.
 */
#include "nvk/AspectRatioRetainingDownsamplingImageProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nvk {

namespace {

// Shortest text that parses back to v, plus ".0" for a whole number: the
// form keys on disk were written in.
std::string number(double v) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string s(buffer, end);
    // 512 prints as "512" and becomes "512.0"; 0.5 and forms with an exponent stay as they are.
    // The finite check keeps "inf" and "nan" from getting a suffix.
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string AspectRatioRetainingDownsamplingImageProcessor::Max::description() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, SizeCase>)
                return "size((" + number(c.value.width) + ", " + number(c.value.height) + "))";
            else if constexpr (std::is_same_v<T, Dimension>)
                return "dimension(" + number(c.value) + ")";
            else if constexpr (std::is_same_v<T, Width>)
                return "width(" + number(c.value) + ")";
            else
                return "height(" + number(c.value) + ")";
        },
        value);
}

Size AspectRatioRetainingDownsamplingImageProcessor::targetSize(const Max& max, Size image) {
    const double w = image.width, h = image.height;
    // A height of 0 would divide by zero, so such an image counts as square.
    const double r = h > 0 ? w / h : 1;
    return std::visit(
        [&](const auto& c) -> Size {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Max::SizeCase>) {
                double W = c.value.width, H = c.value.width / r;
                // Fits the width first and turns to the height only if that overflows: 1000x2000
                // in 400x400 gives 400x800, then 200x400. The negated test also sends a NaN height
                // here. Small images are enlarged to the box.
                if (!(H <= c.value.height)) {
                    W = c.value.height * r;
                    H = c.value.height;
                }
                return {W, H};
            } else if constexpr (std::is_same_v<T, Max::Dimension>) {
                // The bound caps the shorter side, so the longer one may exceed it: 2000x1000 at
                // 512 gives 1024x512. The min keeps a smaller image at its own size.
                if (w < h) {
                    double W = std::min(w, c.value);
                    return {W, W / r};
                }
                double H = std::min(h, c.value);
                return {H * r, H};
            } else if constexpr (std::is_same_v<T, Max::Width>) {
                // A ratio of 0 cannot be divided by, so the target is then a square of the bound.
                return {c.value, r > 0 ? c.value / r : c.value};
            } else {
                return {c.value * r, c.value};
            }
        },
        max.value);
}

std::string AspectRatioRetainingDownsamplingImageProcessor::identifier() const {
    // The case name is part of the text, so dimension(10.0) and width(10.0) give different
    // identifiers for the same number.
    return "com.norvik.quorrel.AspectRatioRetainingDownsamplingImageProcessor(max: " + max.description();
}

std::shared_ptr<NSImage> AspectRatioRetainingDownsamplingImageProcessor::process(const ImageProcessItem& item,
                                                                                 const ImageOptions& options) const {
    auto image = DefaultImageProcessor::shared()->process(item, options);
    // An item that does not decode ends here, since the target depends on the decoded size.
    if (!image) return nullptr;
    Size target = targetSize(max, image->size());
    return DownsamplingImageProcessor(target).process(ImageProcessItem{image}, options);
}

}  // namespace nvk
