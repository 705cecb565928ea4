/*
 * Passes an animation through, or yields none when the build disables animations.
 */
#include "nvk/AnimationHelpers.h"

#include "nvk/BuildInfo.h"

namespace nvk {

std::optional<ui::Animation> ifAnimationsEnabled(std::optional<ui::Animation> animation) {
    if (BuildInfo::disablesAnimations) return std::nullopt;
    return animation;
}

}  // namespace nvk
