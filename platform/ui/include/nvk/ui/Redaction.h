#pragma once
// Redaction (`redacted(reasons)`), kept apart from the common keys so that
// adding a reason recompiles only its users.

#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

// Why a subtree is drawn redacted. With `placeholder`, texts draw as
// rounded bars over their line boxes in their foreground colour (trailing
// white space and blank lines draw nothing).
struct RedactionReasons {
    unsigned bits = 0;
    static constexpr RedactionReasons placeholder() { return {1u}; }
    constexpr bool contains(RedactionReasons r) const { return (bits & r.bits) == r.bits; }
    constexpr bool isEmpty() const { return bits == 0; }
    friend bool operator==(const RedactionReasons&, const RedactionReasons&) = default;
};
struct RedactionReasonsKey {
    using Value = RedactionReasons;
    static Value defaultValue() { return {}; }
};
// Adds the reasons to those of the surroundings (an empty set adds none).
inline auto redacted(RedactionReasons reasons) {
    return transformEnvironment<RedactionReasonsKey>([reasons](RedactionReasons& r) { r.bits |= reasons.bits; });
}

}  // namespace nvk::ui
