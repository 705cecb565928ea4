#pragma once
// The accent colour themes the user can choose, written and read as their
// exact raw strings, and the five colours each gives a screen.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "nvk/ui/Color.h"

namespace nvk {

enum class KnownThemeColorSetting { default_, orange, yellow, green, blue, pink, purple, black };

inline constexpr std::array<KnownThemeColorSetting, 8> kAllKnownThemeColorSettings{
    KnownThemeColorSetting::default_, KnownThemeColorSetting::orange, KnownThemeColorSetting::yellow,
    KnownThemeColorSetting::green,    KnownThemeColorSetting::blue,   KnownThemeColorSetting::pink,
    KnownThemeColorSetting::purple,   KnownThemeColorSetting::black};

// "default", "orange", ... ; also the setting's id.
std::string_view rawValue(KnownThemeColorSetting setting);
// Only the exact raw strings (case-sensitive, no trimming).
std::optional<KnownThemeColorSetting> knownThemeColorSetting(std::string_view rawValue);
// The theme's swatch in the theme picker.
ui::Color pickerColor(KnownThemeColorSetting setting);

struct ThemeColorPalette {
    explicit ThemeColorPalette(KnownThemeColorSetting setting);

    const ui::Color picker;
    const ui::Color accent;
    const ui::Color accentSecondary;
    const ui::Color background;
    const ui::Color text;
};

}  // namespace nvk

template <>
struct std::hash<nvk::KnownThemeColorSetting> {
    std::size_t operator()(nvk::KnownThemeColorSetting s) const noexcept {
        return std::hash<std::string_view>()(nvk::rawValue(s));
    }
};
