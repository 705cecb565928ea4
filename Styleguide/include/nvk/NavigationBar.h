#pragma once
// The design system's own top bar: a centre view (usually the title)
// between two flexible spaces of equal minimum length, an optional leading
// button and trailing content, in one row of a minimum height. Measures,
// title font and colour come from the environment's NavigationBarStyle.
// Without a leading button the bar can show its own dismiss button, which
// runs the environment's dismiss-action reference when pressed.

#include <optional>
#include <string>

#include "nvk/NavigationBarButtons.h"
#include "nvk/NorvIKFont.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/View.h"

namespace nvk {

struct NavigationBarStyle {
    ui::Color foregroundColor;
    NorvIKFont titleFont;
    std::optional<double> topPadding;     // none: 2
    std::optional<double> bottomPadding;  // none: 4 under the default dismiss button, else 0
    double horizontalPadding = 8;
    double minHorizontalSpacing = 12;
    double minHeight = 44;

    static NavigationBarStyle standard();
    static NavigationBarStyle compact();

    friend bool operator==(const NavigationBarStyle& a, const NavigationBarStyle& b) {
        return a.foregroundColor == b.foregroundColor && a.titleFont.font() == b.titleFont.font() &&
               a.topPadding == b.topPadding && a.bottomPadding == b.bottomPadding &&
               a.horizontalPadding == b.horizontalPadding && a.minHorizontalSpacing == b.minHorizontalSpacing &&
               a.minHeight == b.minHeight;
    }
};

struct NavigationBarStyleKey {
    using Value = NavigationBarStyle;
    static Value defaultValue() { return NavigationBarStyle::standard(); }
};
inline auto navigationBarStyle(NavigationBarStyle style) { return ui::environment<NavigationBarStyleKey>(std::move(style)); }

// The vertical paddings a style gives a bar.
struct NavigationBarPaddings {
    double top;
    double bottom;
    friend bool operator==(const NavigationBarPaddings&, const NavigationBarPaddings&) = default;
};
NavigationBarPaddings navigationBarPaddings(const NavigationBarStyle& style, bool hasLeadingButton,
                                            bool leadingButtonDefaultsToDismiss);

struct NavigationBar {
    NavigationBar(std::optional<NavigationBarLeadingButtonConfiguration> leading, bool defaultsToDismiss, ui::View centerView,
                  ui::View trailingView)
        : center(std::move(centerView)), trailing(std::move(trailingView)), leadingButton(std::move(leading)),
          leadingButtonDefaultsToDismiss(defaultsToDismiss) {}
    // The title shown verbatim.
    NavigationBar(std::string title, std::optional<NavigationBarLeadingButtonConfiguration> leading, bool defaultsToDismiss,
                  ui::View trailingView);

    ui::View center;
    ui::View trailing;
    std::optional<NavigationBarLeadingButtonConfiguration> leadingButton;
    bool leadingButtonDefaultsToDismiss;

    ui::View measuredBody(ui::ViewContext& ctx) const;
    ui::View body(ui::ViewContext& ctx) const { return measuredBody(ctx); }
};

}  // namespace nvk
