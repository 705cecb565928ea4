#pragma once
// The design system's navigation container: a navigation stack over the
// caller's path whose chrome is drawn by the platform stack, by the design
// system's navigation bar pinned above the content, or as toolbar items.
// Screens declare their title with `adaptiveNavigationTitle`.

#include <optional>
#include <string>

#include "nvk/NavigationBarButtons.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Preferences.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

enum class AdaptiveNavigationMode { framework, customNavigationBar, toolbar };

struct AdaptiveNavigationModeKey {
    using Value = AdaptiveNavigationMode;
    static Value defaultValue() { return AdaptiveNavigationMode::customNavigationBar; }
};

// A screen that draws its own back button publishes true.
struct AdaptiveCustomBackButtonVisibilityKey {
    using Value = bool;
    static Value defaultValue() { return false; }
    static void reduce(Value& value, const auto& next) {
        if (!value) value = next();
    }
};

// The last non-nil title in preference order wins.
struct AdaptiveNavigationTitleKey {
    using Value = std::optional<std::string>;
    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value& value, const auto& next) {
        if (auto n = next()) value = std::move(n);
    }
};

struct AdaptiveNavigationStack {
    ui::Binding<ui::NavigationPath> path;
    AdaptiveNavigationMode mode = AdaptiveNavigationMode::customNavigationBar;
    std::optional<NavigationBarLeadingButtonConfiguration> defaultLeadingButton;
    std::optional<NavigationBarTrailingButtonConfiguration> defaultTrailingButton;
    ui::View root;

    ui::View body(ui::ViewContext& ctx) const;
};

// The screen's title: published to the stack's bar in the custom-bar mode
// (hiding the platform back button), the platform title otherwise.
ui::View withAdaptiveNavigationTitle(ui::View content, std::string title);
inline auto adaptiveNavigationTitle(std::string title) {
    return ui::decorator([title = std::move(title)](ui::View c) { return withAdaptiveNavigationTitle(std::move(c), title); });
}

}  // namespace nvk
