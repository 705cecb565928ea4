/*
 * Shows content in a vertical scroll view that is only as tall as the content, up to an optional
 * maximum. The content reports its measured height into view state, and that state then drives
 * both the frame and the overflow modifier on the next pass.
 */
#include "nvk/FittedScrollView.h"

#include <algorithm>

#include "nvk/AvailabilityModifiers.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"

namespace nvk {

std::optional<double> FittedScrollView::frameHeight(std::optional<double> contentHeight) const {
    // Before the first measurement there is no height to impose.
    if (!contentHeight) return std::nullopt;
    // With a maximum of 300, content of 500 gets 300 and content of 120 gets 120.
    if (maxHeight && *maxHeight < *contentHeight) return *maxHeight;
    return *contentHeight;
}

AnyViewModifier FittedScrollView::activeOverflowModifier(std::optional<double> contentHeight) const {
    if (overflowModifier && contentHeight && maxHeight && *maxHeight < *contentHeight) return *overflowModifier;
    return AnyViewModifier::identity();
}

ui::View FittedScrollView::body(ui::ViewContext& ctx) const {
    auto contentHeight = ctx.state(std::optional<double>{});
    auto measured = content | ui::onGeometryChange([](const ui::GeometryProxy& g) { return g.size.height; },
                                                   [contentHeight](double h) { contentHeight.set(h); });
    ui::View scroll = ui::ScrollView(ui::ScrollAxes::verticalOnly(), std::move(measured), true) |
                      ui::frame(ui::FrameSize{.height = frameHeight(contentHeight.get()), .alignment = ui::Alignment::top});
    return scrollViewBounceIfNeeded(std::move(scroll)) | activeOverflowModifier(contentHeight.get());
}

}  // namespace nvk
