#pragma once
// Small AppKit values and views: an application icon value that compares
// equal whatever its image, a layer-backed view filled with one colour, a
// cropped copy of an image in the image's own (lower-left) pixel grid, and
// an image as a Core Image image. Edge-inset sums, the almost-required
// priority and the typed responder search are in ViewUtilities.h. Main
// thread for the views.

#include "nvk/CIImage.h"
#include "nvk/NSImage.h"
#include "nvk/NSView.h"
#include "nvk/ViewUtilities.h"

#include <functional>
#include <memory>
#include <optional>

namespace nvk {

struct AppIcon {
    std::shared_ptr<NSImage> image;
    // Every icon equals every other; they hash alike.
    friend bool operator==(const AppIcon&, const AppIcon&) { return true; }
};

class ColorView : public NSView {
public:
    explicit ColorView(Rect frame = {});
    const std::optional<NSColor>& color() const { return color_; }
    void setColor(std::optional<NSColor> color);

    bool wantsUpdateLayer() const override { return true; }
    void updateLayer() override;

private:
    std::optional<NSColor> color_;
};

// rect in pixels from the image's lower-left corner; none when it reaches
// outside the image, is empty, negative, NaN or infinite, or the image has
// no pixels. Fractional edges take the whole pixels they touch; the copy's
// point size is the rectangle's size.
std::shared_ptr<NSImage> cropped(const NSImage& image, Rect rect);

// NSImage.ciImage: the image's largest bitmap as a Core Image image, else
// one decoded from its TIFF data; none for an image without
// representations.
std::optional<CIImage> ciImage(const NSImage& image);

}  // namespace nvk

template <>
struct std::hash<nvk::AppIcon> {
    std::size_t operator()(const nvk::AppIcon&) const noexcept { return std::hash<int>()(0); }
};
