#pragma once
// The small icon buttons of a window's toolbar area: a dimmed glyph of
// fixed height that brightens while pressed, over an optional plate shown
// on hover and darkened on press; the glyph dims when the button is
// disabled or its window inactive. `macToolbarButtonSize` picks the metrics.

#include "nvk/NorvIKFont.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/View.h"

namespace nvk {

enum class MacToolbarButtonSize { compact, normal };

struct MacToolbarButtonSizeKey {
    using Value = MacToolbarButtonSize;
    static Value defaultValue() { return MacToolbarButtonSize::normal; }
};
inline auto macToolbarButtonSize(MacToolbarButtonSize size) { return ui::environment<MacToolbarButtonSizeKey>(size); }

struct MacToolbarButtonMetrics {
    double labelHeight;
    ui::Size plateSize;
    double plateCornerRadius;
    NorvIKFont labelFont;
    static MacToolbarButtonMetrics of(MacToolbarButtonSize size);
};

// The state the two opacities are decided from.
struct MacToolbarButtonState {
    bool isEnabled = true;       // the environment's
    bool forcesDisabled = false;
    bool appearsActive = true;   // the window's
    bool isPressed = false;
    bool isHovered = false;
};
// Opacities of the foreground: the glyph (the disabled look wins over the
// pressed one) and the plate (which ignores the window's state).
double macToolbarLabelOpacity(const MacToolbarButtonState& s);
double macToolbarPlateOpacity(const MacToolbarButtonState& s);

class MacToolbarButtonStyle final : public ui::ButtonStyle {
public:
    // `isEnabled` false draws the disabled look (the button still acts).
    MacToolbarButtonStyle(bool isEnabled, bool drawsBackgroundValue)
        : drawsBackground(drawsBackgroundValue), forcesDisabled(!isEnabled) {}
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;
    // With the plate, the ring goes around it (it reaches past the label).
    ui::Rect focusRingFrame(const ui::EnvironmentValues& env, ui::Rect frame) const override;

    bool drawsBackground;
    bool forcesDisabled;
};

// The glyph's font for the environment's size, a rectangular hit area and
// the first text baseline 1 point higher (the glyph sits 1 point lower in
// a baseline-aligned row).
ui::View macToolbarButtonLabelContent(ui::View content);
inline auto macToolbarButtonLabelContent() {
    return ui::decorator([](ui::View c) { return macToolbarButtonLabelContent(std::move(c)); });
}

}  // namespace nvk
