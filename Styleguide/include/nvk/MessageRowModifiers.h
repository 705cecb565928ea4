#pragma once
// The looks of a message row: a bubble (rounded surface with a border,
// press dimming, optionally compact) and a card (rounded surface, border,
// soft shadow, at most 380 points wide).

#include <optional>

#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk {

// `animationValue` changes animate the bubble's shape (none: never).
ui::View messageRowBubble(ui::View content, bool pressed, bool compact, bool opaque, bool shadow, ui::EdgeInsets insets,
                          std::optional<std::size_t> animationValue);
ui::View messageRowCard(ui::View content, bool pressed, bool opaque, bool shadow, ui::EdgeInsets insets);

inline auto messageRowBubble(bool pressed, bool compact, bool opaque, bool shadow, ui::EdgeInsets insets,
                             std::optional<std::size_t> animationValue = std::nullopt) {
    return ui::decorator([=](ui::View c) {
        return messageRowBubble(std::move(c), pressed, compact, opaque, shadow, insets, animationValue);
    });
}
inline auto messageRowCard(bool pressed, bool opaque, bool shadow, ui::EdgeInsets insets) {
    return ui::decorator([=](ui::View c) { return messageRowCard(std::move(c), pressed, opaque, shadow, insets); });
}

}  // namespace nvk
