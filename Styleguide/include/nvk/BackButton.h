#pragma once
// The back button of custom navigation bars (a left chevron with the
// localized "Back"), the same as a toolbar item, and a small capsule badge
// with an upper-case title such as the ready-made "New".

#include <functional>
#include <string>

#include "nvk/NavigationButton.h"
#include "nvk/ui/Toolbar.h"
#include "nvk/ui/View.h"

namespace nvk {

struct BackButton {
    NavigationButton::Appearance appearance;
    std::function<void()> action;
    ui::View body(ui::ViewContext& ctx) const;
};

ui::View backToolbarItem(ui::View content, std::function<void()> action, NavigationButton::Appearance appearance,
                         ui::ToolbarItemPlacement placement = ui::ToolbarItemPlacement::automatic);

struct BadgeLabel {
    std::string title;  // verbatim, shown upper-case
    double horizontalPadding = 8;  // relative to body
    double verticalPadding = 2;    // relative to body
    static BadgeLabel new_();
    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
