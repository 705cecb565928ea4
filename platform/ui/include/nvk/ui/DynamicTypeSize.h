#pragma once
// The user's text size. The platform offers no text-size setting, so the
// environment keeps the default (large) unless a view sets one; scaled
// metrics therefore return their base values. A range clamps what the
// subtree sees.

#include "nvk/ui/EnvironmentKeys.h"

namespace nvk::ui {

enum class DynamicTypeSize {
    xSmall,
    small,
    medium,
    large,
    xLarge,
    xxLarge,
    xxxLarge,
    accessibility1,
    accessibility2,
    accessibility3,
    accessibility4,
    accessibility5
};
inline bool isAccessibilitySize(DynamicTypeSize s) { return s >= DynamicTypeSize::accessibility1; }

struct DynamicTypeSizeKey {
    using Value = DynamicTypeSize;
    static Value defaultValue() { return DynamicTypeSize::large; }
};

inline auto dynamicTypeSize(DynamicTypeSize size) { return environment<DynamicTypeSizeKey>(size); }
// Keeps the size within [lowest, highest] for the subtree.
inline auto dynamicTypeSize(DynamicTypeSize lowest, DynamicTypeSize highest) {
    return transformEnvironment<DynamicTypeSizeKey>([lowest, highest](DynamicTypeSize& s) {
        if (s < lowest) s = lowest;
        if (s > highest) s = highest;
    });
}

}  // namespace nvk::ui
