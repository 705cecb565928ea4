#pragma once
// Environment values of controls that the desktop does not supply: the
// accessibility setting to show button shapes, the prominence of the
// background a control sits on and the shape a button's border takes.
// Both settings are off by default; tests and the gallery set them. Also
// the hierarchical foreground levels and an offset first-text-baseline
// guide.

#include "nvk/ui/Alignment.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/View.h"

namespace nvk::ui {

// The user asked the system to outline buttons. No desktop setting feeds
// it here.
struct AccessibilityShowButtonShapesKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};
inline auto accessibilityShowButtonShapes(bool shown) { return environment<AccessibilityShowButtonShapesKey>(shown); }

enum class BackgroundProminence { standard, increased };
struct BackgroundProminenceKey {
    using Value = BackgroundProminence;
    static Value defaultValue() { return BackgroundProminence::standard; }
};
inline auto backgroundProminence(BackgroundProminence p) { return environment<BackgroundProminenceKey>(p); }

// The shape of a bordered button: automatic follows the style.
enum class ButtonBorderShape { automatic, capsule, roundedRectangle, circle };
struct ButtonBorderShapeKey {
    using Value = ButtonBorderShape;
    static Value defaultValue() { return ButtonBorderShape::automatic; }
};
inline auto buttonBorderShape(ButtonBorderShape shape) { return environment<ButtonBorderShapeKey>(shape); }

// The foreground at the four hierarchical levels: full, then fainter.
enum class HierarchicalLevel { primary, secondary, tertiary, quaternary };
inline constexpr double hierarchicalOpacity(HierarchicalLevel level) {
    switch (level) {
        case HierarchicalLevel::primary: return 1;
        case HierarchicalLevel::secondary: return 0.5;
        case HierarchicalLevel::tertiary: return 0.25;
        case HierarchicalLevel::quaternary: return 0.1;
    }
    return 1;
}
inline Color hierarchical(Color foreground, HierarchicalLevel level) {
    return foreground.opacity(hierarchicalOpacity(level));
}

// Moves the view's first text baseline by `delta` points (positive: the
// guide lower in the view, so a baseline-aligned row places the view
// higher). The content's own baseline is the starting point.
inline auto firstTextBaselineOffset(double delta) {
    return alignmentGuide(VerticalAlignment::firstTextBaseline,
                          [delta](const ViewDimensions& d) { return d[VerticalAlignment::firstTextBaseline] + delta; });
}

}  // namespace nvk::ui
