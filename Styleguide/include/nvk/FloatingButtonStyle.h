#pragma once
// The floating action button's look: the label in medium headline with a
// minimum height (and, compact, a minimum width), a label colour that
// follows the background prominence, and from platform 26 the interactive
// glass in the button-border shape. Below 26 (this platform's level) the
// style draws no fill at all: only the styled label shows.

#include <optional>

#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/ControlEnvironment.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/Label.h"

namespace nvk {

class FloatingButtonStyle final : public ui::ButtonStyle {
public:
    enum class SizingMode { standard, compact };

    // Colours and opacities of the older look; carried, not drawn.
    struct LegacyStyle {
        ui::Color foregroundColor;
        ui::Color backgroundColor;
        double selectedOpacity;
        double disabledOpacity;
        static LegacyStyle inverted();
        static LegacyStyle surface();
    };

    // Base values at the default text size; the platform has no text-size
    // setting, so they are the values used.
    struct Metrics {
        double height;
        double minWidth;
        double horizontalPadding;
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };
    static Metrics metrics(SizingMode mode);
    static ui::Color labelColor(ui::BackgroundProminence prominence);
    // The glass tint (none on a standard background).
    static std::optional<ui::Color> glassTint(ui::BackgroundProminence prominence, bool isEnabled);

    FloatingButtonStyle(bool gestureHighlightEnabled, SizingMode sizingMode);
    FloatingButtonStyle(bool gestureHighlightEnabled, SizingMode sizingMode, LegacyStyle legacyStyle);
    static FloatingButtonStyle floating() { return FloatingButtonStyle(true, SizingMode::standard); }
    static constexpr ui::EdgeInsets floatingInsets{0, 32, 5, 32};

    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    bool gestureHighlightEnabled;
    LegacyStyle legacyStyle;
    Metrics metricsValue;
};

// The icon in a 24-point square (relative to headline), then the title
// with a line limit, 4 points apart.
class FloatingButtonLabelStyle final : public ui::LabelStyle {
public:
    FloatingButtonLabelStyle() : lineLimit(1) {}
    explicit FloatingButtonLabelStyle(std::optional<int> lineLimitValue) : lineLimit(lineLimitValue) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::LabelStyleConfiguration& configuration) const override;

    double iconFrameSize = 24;
    std::optional<int> lineLimit;
};

}  // namespace nvk
