#pragma once
// A row of round remote images overlapping one another. Each image under a
// neighbour is cut out around that neighbour by a circle imageOverlapClip
// larger in radius, leaving a transparent ring between the two; the cut is
// a mask (the image's circle with the neighbour's larger circle removed).
// The geometry is in the view's own horizontal axis: predecessor on the
// left, successor on the right, in either layout direction. Images are
// identified by URL, so each keeps its loading state when the list changes.
// Hidden from accessibility.

#include <memory>
#include <optional>
#include <vector>

#include "nvk/NSImage.h"
#include "nvk/URL.h"
#include "nvk/ui/View.h"

namespace nvk {

struct RemoteImageStack {
    enum class StackOrder { firstOnTop, firstOnBottom };

    std::vector<URL> imageURLs;
    double imageSize = 24;
    double imageOverlapSpacing = 8;
    double imageOverlapClip = 2;
    std::shared_ptr<NSImage> fallbackImage;
    StackOrder stackOrder = StackOrder::firstOnTop;
    bool disableAnimation = false;

    // The cut of image `index`: none (a plain circle) without a neighbour
    // on top; else the neighbour's centre offset (−d for firstOnTop, +d for
    // firstOnBottom, d = imageSize − imageOverlapSpacing) and the radius of
    // the removed circle (imageSize / 2 + imageOverlapClip).
    struct Cut {
        double offset;
        double radius;
    };
    std::optional<Cut> overlapCut(std::size_t index) const;
    double zIndex(std::size_t index) const;
    // The mask of image `index`, laid out in its frame.
    ui::View overlapClipMask(std::size_t index) const;

    ui::View body() const;
};

}  // namespace nvk
