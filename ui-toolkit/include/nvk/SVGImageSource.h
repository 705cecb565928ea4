#pragma once
// Icons as a ready image or as SVG text with the loader that rasterises
// it. `SVGLoader::librsvg()` draws with librsvg.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "nvk/NSImage.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/View.h"

namespace nvk {

// An NSImage as a view's image (its largest representation, at the scale
// its pixel size gives); an empty view without a representation.
ui::View imageView(std::shared_ptr<const NSImage> image);

struct SVG {
    std::optional<std::string> content;
    std::shared_ptr<const NSImage> fallbackImage;
    // Equal and hashed by content alone.
    friend bool operator==(const SVG& a, const SVG& b) { return a.content == b.content; }
};

struct SVGLoader {
    // (svg, display scale, rendering mode, target size) -> image or none.
    std::function<std::shared_ptr<const NSImage>(const SVG&, double, ui::TemplateRenderingMode, std::optional<Size>)> load;

    // The image as a view: the rendering mode set, resizable by stretching
    // with no cap insets; none when the loader gives nothing.
    std::optional<ui::View> image(const SVG& svg, ui::TemplateRenderingMode mode, std::optional<Size> targetSize,
                                  double displayScale) const;

    // The largest side, in pixels, that librsvg() rasterises: 4096 (a 64 MiB
    // surface at most).
    static constexpr int kMaximumRasterSide = 4096;

    // librsvg at the display scale, to the target size or the SVG's own.
    // SVG text is outside input: a larger raster is scaled down, keeping its
    // aspect, to fit kMaximumRasterSide (the image keeps its size in points).
    // The fallback image when there is no content, librsvg cannot read it,
    // the size is not finite or Cairo cannot make the surface.
    static SVGLoader librsvg();
};

class SVGOrImage {
public:
    struct SVGCase {
        SVG svg;
        SVGLoader loader;
    };
    struct ImageCase {
        ui::View image;
    };
    SVGOrImage(SVGCase c) : value_(std::move(c)) {}  // NOLINT
    SVGOrImage(ImageCase c) : value_(std::move(c)) {}  // NOLINT

    // The image case unchanged; the SVG through its loader as a template.
    std::optional<ui::View> image(double displayScale) const;
    const std::variant<SVGCase, ImageCase>& value() const { return value_; }

private:
    std::variant<SVGCase, ImageCase> value_;
};

}  // namespace nvk

template <>
struct std::hash<nvk::SVG> {
    std::size_t operator()(const nvk::SVG& svg) const noexcept {
        return svg.content ? (std::hash<std::string>()(*svg.content) << 1) | 1 : 0;
    }
};
