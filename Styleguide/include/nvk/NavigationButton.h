#pragma once
// The standard navigation button (back, dismiss and the like) in four
// appearances: a text button, a plain icon, a floating icon whose second
// symbol layer is a material, and a toolbar icon that keeps the
// surrounding button style. The plain and floating icons dim to 0.3 while
// hovered. Also the bar's one-pixel divider.

#include <functional>
#include <string>
#include <variant>

#include <vector>

#include "nvk/ui/Color.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/View.h"

namespace nvk {

struct NavigationButton {
    struct Appearance {
        struct Text {
            std::string text;
        };
        struct Icon {};
        struct FloatingIcon {};
        struct ToolbarIcon {};
        std::variant<Text, Icon, FloatingIcon, ToolbarIcon> value;

        static Appearance text(std::string s) { return {Text{std::move(s)}}; }
        static Appearance icon() { return {Icon{}}; }
        static Appearance floatingIcon() { return {FloatingIcon{}}; }
        static Appearance toolbarIcon() { return {ToolbarIcon{}}; }
        bool dimsOnHover() const {
            return std::holds_alternative<Icon>(value) || std::holds_alternative<FloatingIcon>(value);
        }
    };

    Appearance appearance;
    std::string accessibilityLabel;
    // The icon label: its title and icon.
    std::string iconTitle;
    ui::View icon;
    std::function<void()> action;

    // The primary and secondary symbol colours of the icon appearances
    // (swapped before platform 26).
    static std::pair<ui::Color, ui::Color> iconColors();
    static double opacity(const Appearance& appearance, bool hovered) {
        return hovered && appearance.dimsOnHover() ? 0.3 : 1.0;
    }

    ui::View body(ui::ViewContext& ctx) const;
};

// A menu in the centre of a bar: the label in the centre label style and
// padding under the standard highlight style (bordered as well while
// button shapes are shown).
struct NavigationBarCenterMenu {
    std::vector<ui::MenuItem> content;
    ui::View label;
    // The label: the title (verbatim, with a loading capsule) and a chevron.
    static NavigationBarCenterMenu titled(std::string title, std::vector<ui::MenuItem> content);
    ui::View body(ui::ViewContext& ctx) const;
};

// A row that acts as a button and looks like a navigation link: the
// content and a trailing chevron; blank space in the row takes clicks.
struct NavigationLinkStyledDisclosureRow {
    std::function<void()> action;
    ui::View label;
    ui::View body(ui::ViewContext& ctx) const;
};

// One physical pixel of the border colour across the width offered.
struct NavigationBarDivider {
    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
