#pragma once
// The large capsule call-to-action: a title, optionally after an icon,
// drawn by FloatingButtonStyle (standard sizing), optionally as wide as
// offered. And the toolbar's icon button whose title shows only as its
// tooltip.

#include <functional>
#include <optional>
#include <string>

#include "nvk/ui/View.h"

namespace nvk {

struct FloatingButton {
    struct Icon {
        ui::View image;
        double size;  // width at the default text size
    };
    bool fullWidthEnabled;
    std::string label;
    std::optional<Icon> icon;
    std::optional<int> labelLineLimit;
    std::function<void()> action;

    // The icon's width: its size, else 18.
    double imageSize() const { return icon ? icon->size : 18; }
    ui::View body(ui::ViewContext& ctx) const;
};

struct MacToolbarButton {
    std::function<void()> action;
    std::string label;
    ui::View icon;
    ui::View body(ui::ViewContext& ctx) const;
};


}  // namespace nvk
