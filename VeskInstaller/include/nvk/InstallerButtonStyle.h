#pragma once
// The look of the installer window's buttons: a capsule at least 100
// points wide and exactly 32 high around the centred label. The destructive
// role is a quiet grey capsule with black text (white at 75 % behind it in
// the dark appearance, black at 10 % in the light one); every other role is
// white text on the accent colour. Hovering multiplies both colours'
// opacity by 0.8; pressing scales the button to 95 % about its centre.
// Each button keeps its own hover state. Main thread only.

#include "nvk/ui/Button.h"
#include "nvk/ui/Color.h"

#include <optional>

namespace nvk {

class InstallerButtonStyle final : public ui::ButtonStyle {
public:
    ui::View makeBody(ui::ViewContext& ctx, const ui::ButtonStyleConfiguration& configuration) const override;

    static ui::Color foregroundColor(std::optional<ui::ButtonRole> role, bool isHovering);
    static ui::Color backgroundColor(std::optional<ui::ButtonRole> role, ui::ColorScheme colorScheme, bool isHovering);
};

}  // namespace nvk
