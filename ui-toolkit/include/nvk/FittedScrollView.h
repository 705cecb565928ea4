#pragma once
// A vertical scroll view exactly as tall as its content while that fits
// under `maxHeight`, scrolling beyond it. While the content is strictly
// taller than the cap, `overflowModifier` is applied to the whole view.

#include <optional>

#include "nvk/AnyViewModifier.h"
#include "nvk/ui/View.h"

namespace nvk {

struct FittedScrollView {
    std::optional<double> maxHeight;
    std::optional<AnyViewModifier> overflowModifier;
    ui::View content;

    template <class Content>
    static FittedScrollView init(std::optional<double> maxHeight, std::optional<AnyViewModifier> overflowModifier,
                                 Content content) {
        return {maxHeight, std::move(overflowModifier), ui::View(content())};
    }

    // Absent until measured; then the content height, capped.
    std::optional<double> frameHeight(std::optional<double> contentHeight) const;
    AnyViewModifier activeOverflowModifier(std::optional<double> contentHeight) const;
    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
