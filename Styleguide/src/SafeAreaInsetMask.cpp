/*
 * Masks content so that it fades out towards the top or bottom edge, across the safe area inset
 * plus an extra length. A black block keeps the rest visible and a curved gradient fills the strip
 * the block leaves free, so both must use the same edge and length.
 */
#include "nvk/SafeAreaInsetMask.h"

#include <limits>

#include "nvk/CurvedGradient.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

ui::View SafeAreaInsetMaskViewModifier::body(ui::View content) const {
    const bool top = verticalEdge == VerticalEdge::top;
    const ui::EdgeSet edges = top ? ui::EdgeSet(ui::Edge::top) : ui::EdgeSet(ui::Edge::bottom);
    const ui::Alignment alignment = top ? ui::Alignment::top : ui::Alignment::bottom;
    // Black shows the content, clear hides it.
    const ui::Color start = top ? ui::Color::clear : ui::Color::black;
    const ui::Color end = top ? ui::Color::black : ui::Color::clear;
    // Copied so that the closure holds its own values instead of a pointer to this modifier.
    auto self = *this;
    auto mask = ui::GeometryReader([=](const ui::GeometryProxy& proxy) {
        // An inset of 47 with additionalLength 20 gives a strip of 67.
        double length = (top ? proxy.safeAreaInsets.top : proxy.safeAreaInsets.bottom) + self.additionalLength;
        // When disabled, both gradient ends are black, so nothing fades but the view structure
        // stays the same.
        return ui::ZStack(alignment,
                          {ui::View(ui::Color::black) |
                               ui::frame(ui::FlexibleFrame{.maxHeight = std::numeric_limits<double>::infinity()}) |
                               ui::padding(edges, length),
                           ui::View(CurvedGradient{self.enabled ? start : ui::Color::black,
                                                   self.enabled ? end : ui::Color::black, self.curve, 10}) |
                               ui::frame(ui::FlexibleFrame{.minHeight = length, .maxHeight = length})}) |
               ui::ignoresSafeArea(ui::SafeAreaRegions::all, ui::EdgeSet::all());
    });
    return std::move(content) | ui::mask(std::move(mask), ui::Alignment::center);
}

}  // namespace nvk
