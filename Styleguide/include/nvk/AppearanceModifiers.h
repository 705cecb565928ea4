#pragma once
// How a view enters the screen and where a bar sits:
//  - animateInOnAppear / fadeInOnAppear: the hidden form on the first
//    frame, then the visible form under the animation (visible at once
//    without one), once per view identity;
//  - shineOnceOnAppear: one shine when the view first appears, if the
//    condition holds then;
//  - exclusiveOpacityTransition: a leaving view has faded out before an
//    entering one starts to fade in;
//  - BarEdgeKey: the vertical edge a fixed bar sits at (bottom by default).

#include <functional>
#include <optional>

#include "nvk/ui/Animatable.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk {

struct AnimateInOnAppear {
    std::optional<ui::Animation> animation;
    // false: the hidden form; true: the visible form.
    std::function<ui::View(bool)> transform;
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
inline auto animateInOnAppear(std::optional<ui::Animation> animation,
                              std::function<ui::View(ui::View, bool)> transform) {
    return ui::decorator([animation, transform = std::move(transform)](ui::View c) {
        return ui::View(c) | AnimateInOnAppear{animation, [c, transform](bool visible) { return transform(c, visible); }};
    });
}
// Opacity 0, then 1.
ui::View fadedInOnAppear(ui::View content, std::optional<ui::Animation> animation);
inline auto fadeInOnAppear(std::optional<ui::Animation> animation) {
    return ui::decorator([animation](ui::View c) { return fadedInOnAppear(std::move(c), animation); });
}

struct ShineOnceOnAppearModifier {
    ui::Color color;
    bool condition = true;
    ui::View body(ui::ViewContext& ctx, ui::View content) const;
};
inline ShineOnceOnAppearModifier shineOnceOnAppear(ui::Color color, bool condition) { return {color, condition}; }

// 0 up to progress 0.5, then rising linearly to 1 at progress 1.
double exclusiveOpacity(double progress);
struct ExclusiveOpacityModifier {
    double animatableData = 1;
    ui::View body(ui::View content) const;
};
ui::AnyTransition exclusiveOpacityTransition();

enum class VerticalEdge { top, bottom };
struct BarEdgeKey {
    using Value = VerticalEdge;
    static Value defaultValue() { return VerticalEdge::bottom; }
};

}  // namespace nvk
