#pragma once
// The design system's tab switcher: one row of tabs, one selected through
// the caller's binding. The platform's segmented picker by default; the
// custom style draws a rounded track of plain buttons with a selection
// indicator that slides from tab to tab.
//
// The indicator is the selected label's background under one id of the
// bar's matched-geometry namespace, so a change of selection moves it from
// the old tab's frame to the new one with the selection's animation, with
// or without `fitContent`.

#include <optional>
#include <string>
#include <vector>

#include "nvk/NorvIKFont.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct NVKSegmentedTabBarTab {
    std::string value;  // identifies the tab and the selection
    std::string title;  // shown verbatim
    friend bool operator==(const NVKSegmentedTabBarTab&, const NVKSegmentedTabBarTab&) = default;
};

struct NVKSegmentedTabBarCustomStyle {
    enum class SelectedTabStyle { appForeground, appBackground, tabBackground };
    enum class IndicatorStyle { fill, line };

    NorvIKFont font = NorvIKFont::footnote();
    NorvIKFont selectedFont = NorvIKFont::footnote().weight(Font::Weight::semibold());
    ui::Color backgroundColor;
    SelectedTabStyle selectedTabStyle = SelectedTabStyle::appBackground;
    IndicatorStyle indicatorStyle = IndicatorStyle::fill;
    double labelVerticalPadding = 5;
    double labelHorizontalPadding = 0;
    double buttonVerticalPadding = 4;

    NVKSegmentedTabBarCustomStyle();
    ui::Color indicatorFill() const;
    ui::Color contrast() const;
};

// None: the platform's segmented picker.
struct NVKSegmentedTabBarStyleKey {
    using Value = std::optional<NVKSegmentedTabBarCustomStyle>;
    static Value defaultValue() { return std::nullopt; }
    static bool equal(const Value&, const Value&) { return false; }
};
ui::View withSegmentedTabBarStyle(ui::View content, std::optional<NVKSegmentedTabBarCustomStyle> style);
inline auto nvkSegmentedTabBarStyle(std::optional<NVKSegmentedTabBarCustomStyle> style) {
    return ui::decorator([style](ui::View c) { return withSegmentedTabBarStyle(std::move(c), style); });
}

struct NVKSegmentedTabBar {
    std::vector<NVKSegmentedTabBarTab> tabs;
    ui::Binding<std::string> selectedTab;
    bool shouldAnimate = true;
    bool fitContent = false;

    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
