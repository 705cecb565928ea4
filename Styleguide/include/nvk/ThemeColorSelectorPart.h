#pragma once
// The settings row in which the user picks the accent colour theme: a
// picker labelled "Accent color" with one entry per available theme (its
// name and its swatch), over the setting's request state (the default
// loading part while it first loads, the default error part with retry
// after a failure). It owns no state: a choice calls updateThemeColor and
// the caller's new state moves the selection.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nvk/Error.h"
#include "nvk/RequestState.h"
#include "nvk/ThemeColorPalette.h"
#include "nvk/ui/View.h"

namespace nvk {

// The localized name an entry shows ("Default", "Orange", ...).
std::string themeColorEntryName(KnownThemeColorSetting setting);
// The image an entry shows before its name: a filled circle tinted with
// the theme's picker colour from platform 15 on, none before.
ui::View themeColorSwatch(KnownThemeColorSetting setting);

struct ThemeColorSelectorPart {
    // A loaded absent value means the default theme.
    RequestState<std::optional<KnownThemeColorSetting>, ErrorPtr> themeColorSetting{};
    std::function<void(KnownThemeColorSetting)> updateThemeColor;
    std::function<void()> refreshSettings;
    std::vector<KnownThemeColorSetting> availableColors{};
    double themeColorCircleSize = 12;

    ui::View body() const;
};

}  // namespace nvk
