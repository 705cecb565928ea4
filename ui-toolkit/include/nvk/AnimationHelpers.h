#pragma once
// Animation conveniences that honour the build's animation switch.

#include <optional>

#include "nvk/ui/Animation.h"

namespace nvk {

// A transaction that disables animations and carries nothing else.
inline ui::Transaction disablingAnimations() { return ui::Transaction{std::nullopt, true}; }

// No animation when the build disables animations, else `animation`.
std::optional<ui::Animation> ifAnimationsEnabled(std::optional<ui::Animation> animation);

}  // namespace nvk
