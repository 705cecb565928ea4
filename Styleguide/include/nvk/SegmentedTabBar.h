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

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "nvk/Locale.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/NorvIKFont.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

// A tab's title: a text shown verbatim, or a view made each time the title
// is shown. The bar's font and colour reach either through the environment.
struct NVKSegmentedTabBarTabTitle {
    std::variant<std::string, std::function<ui::View()>> content;

    static NVKSegmentedTabBarTabTitle text(std::string text) { return {std::move(text)}; }
    static NVKSegmentedTabBarTabTitle view(std::function<ui::View()> make) { return {std::move(make)}; }
    ui::View body() const;
    // The text, or empty for a view (the platform's picker shows texts only).
    std::string plainText() const;
};

// The locale of the views below, handed to each tab's title; the current
// locale unless set.
struct EnvironmentLocaleKey {
    using Value = Locale;
    static Value defaultValue() { return Locale::current(); }
};
inline auto environmentLocale(Locale locale) { return ui::environment<EnvironmentLocaleKey>(std::move(locale)); }

struct NVKSegmentedTabBarTab {
    std::string value;  // identifies the tab and the selection
    // The title for the locale where the bar is shown.
    std::function<NVKSegmentedTabBarTabTitle(const Locale&)> title;

    NVKSegmentedTabBarTab(std::string tabValue, std::function<NVKSegmentedTabBarTabTitle(const Locale&)> localizedTitle)
        : value(std::move(tabValue)), title(std::move(localizedTitle)) {}
    // The same text title in every locale.
    NVKSegmentedTabBarTab(std::string tabValue, std::string text)
        : value(std::move(tabValue)),
          title([text = std::move(text)](const Locale&) { return NVKSegmentedTabBarTabTitle::text(text); }) {}
    NVKSegmentedTabBarTab(std::string tabValue, const char* text) : NVKSegmentedTabBarTab(std::move(tabValue), std::string(text)) {}

    // Tabs are told apart by their value.
    friend bool operator==(const NVKSegmentedTabBarTab& a, const NVKSegmentedTabBarTab& b) { return a.value == b.value; }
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
