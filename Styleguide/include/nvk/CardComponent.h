#pragma once
// The design system's card: a rounded, shadowed, bordered panel with a
// header (icon and title), the client's content and an optional full-width
// outline button; a tap anywhere on the card runs the button's action. At
// most 420 points wide, except in a narrow portrait environment
// (horizontally compact, vertically regular), where it takes the width.

#include <functional>
#include <optional>
#include <string>

#include "nvk/LayoutValueTypes.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk {

struct CardComponentHeaderConfiguration {
    ui::View icon;
    ui::Color iconColor;
    std::string title;
};

struct CardComponentButtonConfiguration {
    std::string title;
    std::function<void()> action;
};

// The environment's vertical size class; none when unknown.
struct VerticalSizeClassKey {
    using Value = std::optional<UserInterfaceSizeClass>;
    static Value defaultValue() { return std::nullopt; }
};

struct CardComponent {
    CardComponentHeaderConfiguration headerConfiguration;
    ui::View content;
    std::optional<CardComponentButtonConfiguration> buttonConfiguration;

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
