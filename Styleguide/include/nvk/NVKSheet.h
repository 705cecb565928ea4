#pragma once
// The design system's layout for a presented sheet's content: an optional
// title header, a column of content with fixed spacing and safe-area
// insets at the top, the sides and the bottom, over a background that
// reaches under the safe areas; and the sheet's primary action button,
// which shows a small spinner in place of its label while the environment
// says loading (the label keeps the button's size). The Return key
// triggers the button; it never takes keyboard focus.

#include <functional>
#include <optional>
#include <string>

#include "nvk/ui/Color.h"
#include "nvk/ui/View.h"

namespace nvk {

struct NVKSheetHeaderPart {
    std::optional<std::string> title;
    ui::View body() const;
};

struct NVKSheet {
    double contentSpacing = 0;
    double contentTopPadding = 0;
    double headerTopPadding = 0;
    double footerBottomPadding = 0;
    double horizontalPadding = 0;
    // None: clear from version 26 on, the regular material before.
    std::optional<ui::Color> presentationBackground{};
    ui::View header{};
    ui::View content{};

    // With a title header: 26 points above it when the title is present and
    // not empty (else 0), 12 at the bottom, 24 at the sides.
    static NVKSheet titled(std::optional<std::string> title, double contentSpacing, double contentTopPadding,
                           std::optional<ui::Color> presentationBackground, ui::View content);

    ui::View body() const;
};

struct PrimarySheetActionButton {
    std::function<void()> action;
    ui::View label;
    ui::View body() const;
};

}  // namespace nvk
