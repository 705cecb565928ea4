/*
 * Resolves a theme colour setting to its picker, accent, background and text colours, and converts
 * settings to and from their string names. One table function holds the token choice, and both the
 * picker lookup and the palette constructor read from it. A new setting needs an entry in the
 * token switch, in the name switch and in the list of known settings that parsing walks.
 */
#include "nvk/ThemeColorPalette.h"

#include "nvk/AssetTokens.h"

namespace nvk {

namespace {

using Assets::ColorToken;

struct ThemeTokens {
    ColorToken picker, accent, accentSecondary, background, text;
};

ThemeTokens themeTokens(KnownThemeColorSetting setting) {
    switch (setting) {
        case KnownThemeColorSetting::default_:
            // The default theme uses one token for both accents, and its swatch comes from a text
            // colour, not from an accent.
            return {ColorToken::color_QuorREL_Text_tertiary, ColorToken::color_QuorREL_Interactive_Bg_Primary_default,
                    ColorToken::color_QuorREL_Interactive_Bg_Primary_default, ColorToken::color_QuorREL_Bg_tertiary,
                    ColorToken::color_QuorREL_Text_primary};
// The macro pastes the setting's name into the accent, secondary accent, background and text token
// names, so the enumerator and the token suffix must be spelled alike. The picker token is passed
// separately because black uses a token of its own, while the others reuse their accent.
#define NVK_THEME(c, pickerToken)                                                                             \
    case KnownThemeColorSetting::c:                                                                           \
        return {ColorToken::pickerToken, ColorToken::color_OneOff_Theme_Accent_##c,                           \
                ColorToken::color_OneOff_Theme_AccentSecondary_##c, ColorToken::color_OneOff_Theme_Background_##c, \
                ColorToken::color_OneOff_Theme_Text_##c};
            NVK_THEME(orange, color_OneOff_Theme_Accent_orange)
            NVK_THEME(yellow, color_OneOff_Theme_Accent_yellow)
            NVK_THEME(green, color_OneOff_Theme_Accent_green)
            NVK_THEME(blue, color_OneOff_Theme_Accent_blue)
            NVK_THEME(pink, color_OneOff_Theme_Accent_pink)
            NVK_THEME(purple, color_OneOff_Theme_Accent_purple)
            NVK_THEME(black, color_OneOff_Theme_Picker_black)
#undef NVK_THEME
    }
    // Reached only for a value outside the enumeration. The recursion stops after one call, since
    // default_ is handled in the switch.
    return themeTokens(KnownThemeColorSetting::default_);
}

}  // namespace

// The returned views point at string literals and stay valid for the whole run. A value outside
// the enumeration is named "default".
std::string_view rawValue(KnownThemeColorSetting setting) {
    switch (setting) {
        case KnownThemeColorSetting::default_: return "default";
        case KnownThemeColorSetting::orange: return "orange";
        case KnownThemeColorSetting::yellow: return "yellow";
        case KnownThemeColorSetting::green: return "green";
        case KnownThemeColorSetting::blue: return "blue";
        case KnownThemeColorSetting::pink: return "pink";
        case KnownThemeColorSetting::purple: return "purple";
        case KnownThemeColorSetting::black: return "black";
    }
    return "default";
}

// Searches by comparing against rawValue, so the two directions cannot drift apart. The match is
// exact and case-sensitive: "orange" is found, while "Orange" gives nullopt and leaves the
// fallback to the caller.
std::optional<KnownThemeColorSetting> knownThemeColorSetting(std::string_view raw) {
    for (auto s : kAllKnownThemeColorSettings)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

ui::Color pickerColor(KnownThemeColorSetting setting) { return Assets::color(themeTokens(setting).picker); }

// Colours are looked up once, at construction; a palette does not follow later changes of the
// setting.
ThemeColorPalette::ThemeColorPalette(KnownThemeColorSetting setting)
    : picker(pickerColor(setting)),
      accent(Assets::color(themeTokens(setting).accent)),
      accentSecondary(Assets::color(themeTokens(setting).accentSecondary)),
      background(Assets::color(themeTokens(setting).background)),
      text(Assets::color(themeTokens(setting).text)) {}

}  // namespace nvk
