#pragma once
// Decorations of plain texts set for a subtree: underline() draws a rule
// under every line of each Text below, in the text's own colour.

#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

struct TextUnderlineKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
inline auto underline(bool active = true) { return environment<TextUnderlineKey>(active); }

}  // namespace nvk::ui
