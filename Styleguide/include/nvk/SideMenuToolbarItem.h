#pragma once
// The toolbar item at a window's navigation edge that opens the side menu:
// a menu-symbol button labelled "Menu" with an optional badge (a count, a
// short label or a dot). Its identifier is "side-menu-toggle" whatever the
// badge. And the text shown while the other side is typing.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "nvk/ui/View.h"

namespace nvk {

struct SideMenuToolbarItem {
    struct Badge {
        struct Number { long long n; };
        struct Label { std::string text; };
        struct Hidden {};
        struct Dot {};
        std::variant<Number, Label, Hidden, Dot> value;

        static Badge number(long long n) { return {Number{n}}; }
        static Badge label(std::string s) { return {Label{std::move(s)}}; }
        static Badge hidden() { return {Hidden{}}; }
        static Badge dot() { return {Dot{}}; }

        // The badge's text: below 10 (negatives too) in decimal, else the
        // localized "9+"; a label verbatim; a dot a single space; none when
        // hidden.
        std::optional<std::string> text() const;
        bool isCompact() const;
    };

    static constexpr const char* kIdentifier = "side-menu-toggle";

    Badge badge;
    std::function<void()> action;

    // The button with its badge, as the item shows it.
    ui::View content() const;
    ui::View apply(ui::View view) const;
};
inline auto sideMenuToolbarItem(SideMenuToolbarItem item) {
    return ui::decorator([item = std::move(item)](ui::View c) { return item.apply(std::move(c)); });
}

namespace TypingIndicator {
// U+200B then U+2B24.
inline constexpr const char* text = "\u200B\u2B24";
}  // namespace TypingIndicator

}  // namespace nvk
