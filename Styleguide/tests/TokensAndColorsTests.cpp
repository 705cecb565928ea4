// The generated token tables, colour resolution per appearance, the
// surface colours, the window-activity value and the theme palettes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "nvk/AssetTokens.h"
#include "nvk/ColorUtilities.h"
#include "nvk/NSAppearance.h"
#include "nvk/NSImage.h"
#include "nvk/SurfaceColors.h"
#include "nvk/SymbolImages.h"
#include "nvk/ThemeColorPalette.h"
#include "nvk/WindowAppearsActive.h"

namespace nvk::tokens_and_colors_tests {

using Assets::ColorToken;
using Assets::TokenTable;
using ui::ColorScheme;

// Checks that names, colours and symbols looked up by token agree with the accessors, surface
// helpers and theme palettes built on them. Tokens are enumerated by casting an index below the
// table's count to the enum. Tests that need known colours put the test table in force with a
// scoped object, and both the expected and the actual colour must then be read while that object
// lives. View colours are compared by resolving them for a scheme, AppKit colours by resolving
// them inside a drawing appearance.
ColorToken tokenAt(std::size_t i) { return static_cast<ColorToken>(i); }

TEST(AssetTokens, EveryTokenHasADistinctTestValueAndNamesItsFamily) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < Assets::kColorTokenCount; ++i) {
        auto token = tokenAt(i);
        std::string name(Assets::tokenName(token));
        EXPECT_TRUE(name.starts_with("Color.") || name.starts_with("NSColor.")) << name;
        // insert reports false for a name already in the set, which is how a duplicate is caught.
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        auto product = Assets::tokenColor(token, TokenTable::product);
        auto test = Assets::tokenColor(token, TokenTable::test);
        // The two tables must differ for each token, or a test could not tell which table an
        // accessor has read.
        EXPECT_NE(product, test) << name;
        // Differing light and dark values make a mixed-up scheme visible in the tests that use
        // this table.
        EXPECT_NE(test.resolve(ColorScheme::light), test.resolve(ColorScheme::dark)) << name;
    }
    EXPECT_EQ(Assets::tokenName(ColorToken::color_QuorREL_Interactive_Bg_Primary_default),
              "Color.QuorREL.Interactive.Bg.Primary.default");
}

// The WCAG contrast ratio of two opaque colours.
double contrast(ui::RGBA a, ui::RGBA b) {
    auto luminance = [](ui::RGBA c) {
        // Undoes the sRGB transfer curve before weighting: 0.5 becomes (0.555 / 1.055)^2.4, about
        // 0.214. Small values take the linear branch.
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    // Putting the lighter colour on top makes the argument order irrelevant. Equal colours give 1,
    // and white against black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(AssetTokens, SurfacesAndTheirEdgesStandOutFromThePageInBothAppearances) {
    struct Pair {
        const char* what;
        ui::Color surface;
        // Appearances in which the surface is checked; a border is compared just in the one where
        // the card uses it.
        std::vector<ColorScheme> schemes;
    };
    const std::vector<Pair> pairs{
        {"secondary fill (the secondary sheet button)", systemSecondaryBackgroundColor(), {ColorScheme::light, ColorScheme::dark}},
        {"card background", Assets::Color::OneOff::backgroundCard(), {ColorScheme::light, ColorScheme::dark}},
        // The card component's border in each appearance.
        {"light border", Assets::Color::QuorREL::Border::light(), {ColorScheme::light}},
        {"default border", Assets::Color::QuorREL::Border::default_(), {ColorScheme::dark}},
    };
    // Against a white page, a ratio of 1.2 needs a surface luminance of at most 1.05 / 1.2 - 0.05
    // = 0.825.
    for (const auto& p : pairs)
        for (auto scheme : p.schemes)
            EXPECT_GE(contrast(p.surface.resolve(scheme), systemBackgroundColor().resolve(scheme)), 1.2)
                << p.what << (scheme == ColorScheme::dark ? " dark" : " light");
}

TEST(AssetTokens, AccessorsReadTheTableInUse) {
    // Read before the scope opens, so it holds the product colour to compare with once the scope
    // has ended.
    auto product = Assets::Color::OneOff::loadingBackground();
    {
        // The accessor has to look the colour up at the time of the call; one that kept its first
        // result would still return the product colour here.
        Assets::ScopedTokenTable scope(TokenTable::test);
        EXPECT_EQ(Assets::Color::OneOff::loadingBackground().resolve(ColorScheme::light), (ui::RGBA{0, 0, 1, 1}));
        EXPECT_EQ(Assets::Color::OneOff::loadingBackground().resolve(ColorScheme::dark),
                  (ui::RGBA{0, 0, 128 / 255.0, 1}));
    }
    // The scope's destructor has put the former table back, and the next check shows that this is
    // the product table.
    EXPECT_EQ(Assets::Color::OneOff::loadingBackground(), product);
    EXPECT_EQ(Assets::Color::QuorREL::Border::default_(),
              Assets::tokenColor(ColorToken::color_QuorREL_Border_default, TokenTable::product));
}

TEST(AssetTokens, AppKitTokensResolveUnderTheDrawingAppearance) {
    Assets::ScopedTokenTable scope(TokenTable::test);
    auto view = Assets::tokenColor(ColorToken::nscolor_OneOff_gray0874, TokenTable::test);
    auto ns = Assets::NSColor::OneOff::gray0874();
    // The colour is still a catalog name here; its components are asked for only after resolved()
    // below.
    EXPECT_EQ(ns.colorSpace(), NSColor::ColorSpace::catalog);
    EXPECT_EQ(ns.name(), "OneOff.gray0874");
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        auto appearance = scheme == ColorScheme::dark ? NSAppearance::darkAqua() : NSAppearance::aqua();
        // resolved() has to be called inside the callback, since the catalog colour takes its
        // light or dark value from the current drawing appearance.
        appearance.performAsCurrentDrawingAppearance([&] {
            auto c = ns.resolved().cgColorComponents();
            auto want = view.resolve(scheme);
            // Guards the indexing below. A failed ASSERT in a lambda leaves just the lambda, so
            // the other scheme is still checked.
            ASSERT_EQ(c.size(), 4u);
            EXPECT_NEAR(c[0], want.red, 1e-9);
            EXPECT_NEAR(c[1], want.green, 1e-9);
            EXPECT_NEAR(c[2], want.blue, 1e-9);
        });
    }
}

TEST(AssetTokens, EveryImageTokenDrawsASymbolOfTheSet) {
    for (std::size_t i = 0; i < Assets::kImageTokenCount; ++i) {
        auto token = static_cast<Assets::ImageToken>(i);
        auto symbol = Assets::tokenSymbol(token);
        // Stops at a token without a symbol, so that the rasterizer below is not run for it.
        ASSERT_TRUE(symbolSVG(symbol)) << Assets::tokenName(token);
        auto raster = rasterizeSymbol(symbol, 16, 2);
        ASSERT_TRUE(raster) << symbol;
        // A raster can exist and still hold no layers, which would draw nothing, so both are
        // checked.
        EXPECT_FALSE(raster->layers().empty()) << symbol;
    }
    auto globe = Assets::NSImage::NorvIK::Symbols::globe();
    ASSERT_TRUE(globe);
    EXPECT_TRUE(globe->isTemplate());
}

TEST(SurfaceColors, BothColourTypesNameTheSameTokensAndTheTintIsFivePercent) {
    Assets::ScopedTokenTable scope(TokenTable::test);
    // Compares the four components with a small tolerance, because one side has gone through an
    // AppKit colour and back.
    auto near = [](const ui::RGBA& a, const ui::RGBA& b) {
        return std::abs(a.red - b.red) < 1e-6 && std::abs(a.green - b.green) < 1e-6 &&
               std::abs(a.blue - b.blue) < 1e-6 && std::abs(a.alpha - b.alpha) < 1e-6;
    };
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The AppKit colour is converted, pinned to the scheme and then resolved, and must end at
        // the same value as the view colour of the same surface.
        EXPECT_TRUE(near(resolvedForAppearance(colorFromNSColor(systemBackgroundNSColor()), scheme).resolve(scheme),
                         systemBackgroundColor().resolve(scheme)));
        EXPECT_TRUE(near(resolvedForAppearance(colorFromNSColor(gray0874NSColor()), scheme).resolve(scheme),
                         gray0874Color().resolve(scheme)));
        auto red = Assets::tokenColor(ColorToken::nscolor_OneOff_red500, TokenTable::test).resolve(scheme);
        auto tint = red500TintColor().resolve(scheme);
        // Exactly 0.05 is expected because the token's own alpha is 1; a translucent token would
        // give less.
        EXPECT_NEAR(tint.alpha, 0.05, 1e-9) << "an opaque token at 5 %";
        EXPECT_NEAR(tint.red, red.red, 1e-9);
    }
    // These comparisons take the colours unresolved, with both sides read while the test table is
    // in force.
    EXPECT_EQ(systemFillColor(), Assets::Color::OneOff::systemFillMac());
    EXPECT_EQ(systemSecondaryGroupedBackgroundColor(), Assets::Color::OneOff::systemSecondaryGroupedBackgroundMac());
    EXPECT_EQ(transparentColor().resolve(ColorScheme::light).alpha, 0);
    EXPECT_EQ(transparentNSColor().alphaComponent(), 0);
}

TEST(WindowAppearsActive, OnlyTheKeyStateReadsActiveAndWritesRoundTrip) {
    struct Case {
        ui::ControlActiveState state;
        bool active;
    };
    // The state named active belongs to a window that is not key, so it must read as false.
    for (auto c : {Case{ui::ControlActiveState::key, true}, Case{ui::ControlActiveState::active, false},
                   Case{ui::ControlActiveState::inactive, false}}) {
        ui::EnvironmentValues env;
        env.set<ui::ControlActiveStateKey>(c.state);
        EXPECT_EQ(windowAppearsActive(env), c.active);
    }
    for (bool value : {false, true}) {
        ui::EnvironmentValues env;
        setWindowAppearsActive(env, value);
        EXPECT_EQ(windowAppearsActive(env), value);
        // False is stored as inactive, so a state of active does not come back after its value is
        // read and written again.
        EXPECT_EQ(env.get<ui::ControlActiveStateKey>(),
                  value ? ui::ControlActiveState::key : ui::ControlActiveState::inactive);
    }
}

TEST(ThemeColorPalette, RawValuesAreExactAndPalettesNameTheirTokens) {
    std::vector<std::string> raw;
    for (auto s : kAllKnownThemeColorSettings) raw.emplace_back(rawValue(s));
    EXPECT_EQ(raw, (std::vector<std::string>{"default", "orange", "yellow", "green", "blue", "pink", "purple", "black"}));
    // value() throws for a string that is not recognised, which fails the test; each listed raw
    // value must therefore parse.
    for (const auto& r : raw) EXPECT_EQ(knownThemeColorSetting(r), knownThemeColorSetting(r).value()) << r;
    using namespace std::string_view_literals;
    // The sv suffix keeps the embedded null: "purple\0"sv has seven characters, whereas a plain C
    // string would end after purple and be accepted.
    for (std::string_view bad : {"Purple"sv, ""sv, "purple "sv, " purple"sv, "DEFAULT"sv, "purple\0"sv})
        EXPECT_FALSE(knownThemeColorSetting(bad)) << bad;
    // The setting hashes like its raw string, so the two agree as hash keys.
    EXPECT_EQ(std::hash<KnownThemeColorSetting>()(*knownThemeColorSetting("blue")),
              std::hash<std::string_view>()("blue"));

    Assets::ScopedTokenTable scope(TokenTable::test);
    struct Case {
        KnownThemeColorSetting setting;
        ColorToken picker, accent, accentSecondary, background, text;
    };
    // The default theme borrows general text and background tokens and has one colour for both
    // accents. Black has a swatch token apart from its accent.
    const Case cases[] = {
        {KnownThemeColorSetting::default_, ColorToken::color_QuorREL_Text_tertiary,
         ColorToken::color_QuorREL_Interactive_Bg_Primary_default, ColorToken::color_QuorREL_Interactive_Bg_Primary_default,
         ColorToken::color_QuorREL_Bg_tertiary, ColorToken::color_QuorREL_Text_primary},
        {KnownThemeColorSetting::orange, ColorToken::color_OneOff_Theme_Accent_orange,
         ColorToken::color_OneOff_Theme_Accent_orange, ColorToken::color_OneOff_Theme_AccentSecondary_orange,
         ColorToken::color_OneOff_Theme_Background_orange, ColorToken::color_OneOff_Theme_Text_orange},
        {KnownThemeColorSetting::purple, ColorToken::color_OneOff_Theme_Accent_purple,
         ColorToken::color_OneOff_Theme_Accent_purple, ColorToken::color_OneOff_Theme_AccentSecondary_purple,
         ColorToken::color_OneOff_Theme_Background_purple, ColorToken::color_OneOff_Theme_Text_purple},
        {KnownThemeColorSetting::black, ColorToken::color_OneOff_Theme_Picker_black,
         ColorToken::color_OneOff_Theme_Accent_black, ColorToken::color_OneOff_Theme_AccentSecondary_black,
         ColorToken::color_OneOff_Theme_Background_black, ColorToken::color_OneOff_Theme_Text_black},
    };
    for (const auto& c : cases) {
        ThemeColorPalette p(c.setting);
        // Looks the token up in the table in force, so the expected colours and the palette's both
        // come from the test table.
        auto t = [](ColorToken token) { return Assets::color(token); };
        EXPECT_EQ(p.picker, t(c.picker)) << rawValue(c.setting);
        EXPECT_EQ(p.picker, pickerColor(c.setting));
        EXPECT_EQ(p.accent, t(c.accent)) << rawValue(c.setting);
        EXPECT_EQ(p.accentSecondary, t(c.accentSecondary)) << rawValue(c.setting);
        EXPECT_EQ(p.background, t(c.background)) << rawValue(c.setting);
        EXPECT_EQ(p.text, t(c.text)) << rawValue(c.setting);
    }
    // Every named theme but black uses its accent as the swatch.
    for (auto s : kAllKnownThemeColorSettings) {
        // The default theme's swatch is a text token and its two accents are equal, and black has
        // its own swatch, so neither fits the checks below.
        if (s == KnownThemeColorSetting::default_ || s == KnownThemeColorSetting::black) continue;
        ThemeColorPalette p(s);
        EXPECT_EQ(p.picker, p.accent) << rawValue(s);
        EXPECT_NE(p.accent, p.accentSecondary) << rawValue(s);
    }
}

}  // namespace nvk::tokens_and_colors_tests
