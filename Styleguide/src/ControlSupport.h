#pragma once
// Small helpers the design system's controls share (private to the module).

#include <optional>

#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Font.h"
#include "nvk/ui/View.h"

namespace nvk::control_support {

// Replaces the weight of the inherited font (none: unchanged).
inline auto fontWeight(std::optional<ui::FontWeight> weight) {
    return ui::transformEnvironment<ui::FontKey>([weight](std::optional<ui::Font>& font) {
        if (weight) font = font.value_or(ui::Font::body()).withWeight(*weight);
    });
}

}  // namespace nvk::control_support
