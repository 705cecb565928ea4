/*
 * View modifiers that animate content as it appears: a caller-defined change, a fade, a single
 * shine, and a transition that keeps two swapped views from showing at once. The first three hold
 * a state flag that appearing flips, and the rebuild that follows starts the effect. The
 * transition instead maps animated progress to opacity.
 */
#include "nvk/AppearanceModifiers.h"

#include <algorithm>

#include "nvk/LifecycleHooks.h"
#include "nvk/ShineEffect.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"

namespace nvk {

ui::View AnimateInOnAppear::body(ui::ViewContext& ctx, ui::View) const {
    // Without an animation the flag starts true, so the content is in its final form from the
    // first build.
    auto isVisible = ctx.state(!animation.has_value());
    bool visible = isVisible.get();
    return transform(visible) | ui::animation(animation, visible) | onFirstAppear([isVisible] {
               if (!isVisible.get()) isVisible.set(true);
           });
}

ui::View fadedInOnAppear(ui::View content, std::optional<ui::Animation> animation) {
    return std::move(content) | animateInOnAppear(animation, [](ui::View v, bool visible) {
               return std::move(v) | ui::opacity(visible ? 1 : 0);
           });
}

ui::View ShineOnceOnAppearModifier::body(ui::ViewContext& ctx, ui::View content) const {
    // The change of this flag from false to true triggers the shine. It stays true afterwards, so
    // later appearances with the same state bring no new change.
    auto didAppear = ctx.state(false);
    auto effect = shineEffect(condition, color, std::nullopt, sineAmplitude, 1.5);
    bool enabledByCondition = condition;
    return std::move(content) |
           changeEffect<bool>(std::move(effect), didAppear.get(),
                              [didAppear, enabledByCondition](const bool&) { return didAppear.get() && enabledByCondition; }) |
           ui::onAppear([didAppear] { didAppear.set(true); });
}

double exclusiveOpacity(double progress) {
    // The first half of the progress stays at 0 and the second half climbs to full: 0.5 gives 0,
    // 0.75 gives 0.5 and 1 gives 1.
    double d = progress - 0.5;
    return d <= 0 ? 0 : 2 * std::min(d, 1.0);
}

ui::View ExclusiveOpacityModifier::body(ui::View content) const {
    // The progress is animated, not the opacity, so the curve is evaluated at each step; animating
    // between the two end opacities would lose the hidden first half.
    return ui::animatableValue(animatableData, [content = std::move(content)](double progress) {
        return content | ui::opacity(exclusiveOpacity(progress));
    });
}

ui::AnyTransition exclusiveOpacityTransition() {
    // The states are progress 0 for a view that is out and 1 for one that is in. Run in step, the
    // leaving view is gone at halfway, just when the entering one starts to show.
    return ui::AnyTransition::modifier([](ui::View c) { return std::move(c) | ExclusiveOpacityModifier{0}; },
                                       [](ui::View c) { return std::move(c) | ExclusiveOpacityModifier{1}; });
}

}  // namespace nvk
