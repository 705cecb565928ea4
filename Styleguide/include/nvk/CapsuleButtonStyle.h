#pragma once
// The label, semibold and centred, on a capsule that is either filled (its
// fill at 0.8 while pressed or hovered) or outlined by a thin border in the
// label colour. No disabled look of its own.

#include <optional>

#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/DisplayList.h"

namespace nvk {

class CapsuleButtonStyle final : public ui::ButtonStyle {
public:
    enum class Height { regular, compact };

    CapsuleButtonStyle(bool fullWidthValue, ui::Color foregroundColorValue, ui::Color backgroundColorValue, bool borderedValue,
                       ui::BlendMode backgroundBlendModeValue, std::optional<Height> heightPresetValue)
        : fullWidth(fullWidthValue), foregroundColor(foregroundColorValue), backgroundColor(backgroundColorValue), bordered(borderedValue),
          backgroundBlendMode(backgroundBlendModeValue), heightPreset(heightPresetValue) {}

    static CapsuleButtonStyle filled();
    static CapsuleButtonStyle outlined();

    // The padding above and below the label.
    double verticalPadding() const;
    // The fill's opacity (bordered capsules draw no fill).
    static double fillOpacity(bool isPressed, bool isHovering) { return isPressed || isHovering ? 0.8 : 1.0; }

    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    bool fullWidth;
    ui::Color foregroundColor;
    ui::Color backgroundColor;
    bool bordered;
    ui::BlendMode backgroundBlendMode;
    std::optional<Height> heightPreset;
    static constexpr double regularVerticalPadding = 16;
    static constexpr double compactVerticalPadding = 10;
    static constexpr double horizontalPadding = 16;
};

}  // namespace nvk
