#pragma once
// Hover shown without a pointer: views below report the pointer as over
// them once they appear, as if it rested there, for pictures of a
// control's hover state (a gallery, documentation). A real pointer that
// later enters and leaves reports as usual.

#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

struct HoverPreviewKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};

inline auto previewHover(bool hovered = true) { return environment<HoverPreviewKey>(hovered); }

}  // namespace nvk::ui
