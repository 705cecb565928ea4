// The controls' state tables as pure functions: toolbar opacities, sheet
// fills, scale and rounded-rectangle layers, capsule paddings, highlight
// opacities, badge texts and the bar buttons' minimum sizes.

#include <gtest/gtest.h>

#include "nvk/AssetTokenTable.h"
#include "nvk/AssetTokens.h"
#include "nvk/CapsuleButtonStyle.h"
#include "nvk/HighlightButtonStyles.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/NavigationBarButtons.h"
#include "nvk/NavigationButton.h"
#include "nvk/RoundedRectangleButtonStyle.h"
#include "nvk/SheetButtonStyle.h"
#include "nvk/SideMenuToolbarItem.h"

namespace nvk::button_style_table_tests {

using ui::Color;

// Each row names just the fields that differ from the defaults, so {} is an enabled, idle button
// in an active window. The label takes 0.25 when the button is disabled or the window inactive,
// then 0.77 when pressed, else 0.6. The plate takes 0 when disabled, then 0.1 when pressed, then
// 0.06 when hovered, else 0. The rows that set several flags at once fix that order.
TEST(MacToolbarButtonStyle, OpacitiesFollowTheFirstStateThatHolds) {
    struct Case {
        MacToolbarButtonState state;
        double label, plate;
    };
    const Case cases[] = {
        {{}, 0.6, 0},
        {{.isHovered = true}, 0.6, 0.06},
        {{.isPressed = true}, 0.77, 0.1},
        {{.isPressed = true, .isHovered = true}, 0.77, 0.1},
        {{.isEnabled = false, .isPressed = true, .isHovered = true}, 0.25, 0},
        {{.forcesDisabled = true, .isPressed = true, .isHovered = true}, 0.25, 0},
        // An inactive window dims the glyph; the plate ignores it.
        {{.appearsActive = false, .isHovered = true}, 0.25, 0.06},
        {{.appearsActive = false, .isPressed = true}, 0.25, 0.1},
    };
    // EXPECT_EQ compares doubles exactly, so an opacity reached by arithmetic that rounds
    // differently would fail here.
    for (const auto& c : cases) {
        EXPECT_EQ(macToolbarLabelOpacity(c.state), c.label);
        EXPECT_EQ(macToolbarPlateOpacity(c.state), c.plate);
    }
    // The corner radius does not follow the plate's size: the compact plate is the smaller one, 28
    // by 24 against 34 by 28, yet its radius is 6 against 4.
    auto normal = MacToolbarButtonMetrics::of(MacToolbarButtonSize::normal);
    auto compact = MacToolbarButtonMetrics::of(MacToolbarButtonSize::compact);
    EXPECT_EQ(normal.labelHeight, 20);
    EXPECT_EQ(normal.plateSize, (Size{34, 28}));
    EXPECT_EQ(normal.plateCornerRadius, 4);
    EXPECT_EQ(compact.labelHeight, 16);
    EXPECT_EQ(compact.plateSize, (Size{28, 24}));
    EXPECT_EQ(compact.plateCornerRadius, 6);
    EXPECT_EQ(compact.labelFont.font(), NorvIKFont::subheadline().bold().font());
    // A view whose environment sets no size gets the normal one. The focus ring test below relies
    // on this when it passes an empty environment.
    EXPECT_EQ(MacToolbarButtonSizeKey::defaultValue(), MacToolbarButtonSize::normal);
}

TEST(MacToolbarButtonStyle, TheFocusRingGoesAroundThePlate) {
    // A 16 by 16 label at (100, 50): the ring takes the plate's size about
    // its centre, or the label's own frame without a plate.
    const ui::Rect label{100, 50, 16, 16};
    // The label's centre is (108, 58). The compact plate of 28 by 24 about it starts at (108 - 14,
    // 58 - 12) = (94, 46), and the normal one of 34 by 28 at (108 - 17, 58 - 14) = (91, 44). With
    // false as the second argument there is no plate, and the label's frame comes back unchanged.
    ui::EnvironmentValues compact;
    compact.set<MacToolbarButtonSizeKey>(MacToolbarButtonSize::compact);
    EXPECT_EQ(MacToolbarButtonStyle(true, true).focusRingFrame(compact, label), (ui::Rect{94, 46, 28, 24}));
    EXPECT_EQ(MacToolbarButtonStyle(true, true).focusRingFrame({}, label), (ui::Rect{91, 44, 34, 28}));
    EXPECT_EQ(MacToolbarButtonStyle(true, false).focusRingFrame(compact, label), label);
    // The plate's size is a minimum on each axis. A label 40 wide exceeds the plate's 28, so x and
    // width stay as they are, while the height of 16 still grows to 24 and y moves up by 4.
    const ui::Rect wide{100, 50, 40, 16};
    EXPECT_EQ(MacToolbarButtonStyle(true, true).focusRingFrame(compact, wide), (ui::Rect{100, 46, 40, 24}));
}

TEST(SheetButtonStyle, FillsPerRoleAndStateAndCaseSensitiveRoles) {
    // The test table must be in place before the two colours below are read, so that the expected
    // fills and those from backgroundColor come from the same tokens.
    Assets::ScopedTokenTable scope(Assets::TokenTable::test);
    const Color fg = Assets::Color::OneOff::appForeground();
    const Color secondary = Assets::Color::OneOff::systemSecondaryBackgroundMac();
    // The three flags stand in the order of backgroundColor's parameters. They are all bools, so a
    // swapped pair would still compile.
    struct Case {
        SheetButtonRole role;
        bool highlighted, opaque, disabled;
        Color fill;
    };
    // Dimming applies once: a primary button both highlighted and disabled is at 0.7, not 0.7 *
    // 0.7 = 0.49. Being opaque matters for the outline role when it is highlighted, where the fill
    // goes from 0.04 to 0.2; at rest an opaque outline stays clear. Disabling dims primary and
    // secondary but leaves tertiary and outline at their resting fill.
    const Case cases[] = {
        {SheetButtonRole::primary, false, false, false, fg},
        {SheetButtonRole::primary, true, false, false, fg.opacity(0.7)},
        {SheetButtonRole::primary, false, false, true, fg.opacity(0.7)},
        {SheetButtonRole::primary, true, true, true, fg.opacity(0.7)},
        {SheetButtonRole::secondary, false, false, false, secondary},
        {SheetButtonRole::secondary, true, false, false, secondary.opacity(0.7)},
        {SheetButtonRole::secondary, false, false, true, secondary.opacity(0.7)},
        {SheetButtonRole::tertiary, false, false, false, fg.opacity(0)},
        {SheetButtonRole::tertiary, true, false, false, fg.opacity(0.1)},
        {SheetButtonRole::tertiary, false, false, true, fg.opacity(0)},
        {SheetButtonRole::outline, false, true, false, Color::clear},
        {SheetButtonRole::outline, true, false, false, fg.opacity(0.04)},
        {SheetButtonRole::outline, true, true, false, fg.opacity(0.2)},
        {SheetButtonRole::outline, false, false, true, Color::clear},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backgroundColor(c.role, c.highlighted, c.opaque, c.disabled), c.fill)
            << rawValue(c.role) << c.highlighted << c.opaque << c.disabled;

    // Each role must survive the trip to its raw string and back. The parser matches the whole
    // string exactly, so a capital letter or a trailing space gives no role instead of the nearest
    // one.
    for (auto role : kAllSheetButtonRoles) EXPECT_EQ(sheetButtonRole(rawValue(role)), role);
    for (const char* raw : {"Outline", "tertiary ", "", "PRIMARY"}) EXPECT_FALSE(sheetButtonRole(raw)) << raw;

    // Index 0 ties this check to the order of allCases(): the size with the 12 by 24 padding and
    // the headline font has to come first.
    auto cases2 = SheetButtonSize::allCases();
    EXPECT_EQ(cases2[0].padding(), (ui::EdgeInsets{12, 24, 12, 24}));
    EXPECT_EQ(cases2[0].font().font(), NorvIKFont::headline().font());
    SheetButtonSize compact = SheetButtonSize::Compact{{2, 0, 2, 0}};
    EXPECT_EQ(compact.padding(), (ui::EdgeInsets{10, 14, 10, 14}));
    EXPECT_EQ(compact.font().font(), NorvIKFont::footnote().font());
}

TEST(ScaleAndRoundedRectangleStyles, OpacitiesMultiplyAndLayersFollowTheState) {
    struct Case {
        bool pressed, enabled;
        ui::ColorScheme scheme;
        // Without a value the dimming of a disabled button depends on the colour scheme, 0.12 in
        // light and 0.2 in dark; a given value such as 0.3 replaces both.
        std::optional<double> disabledOpacity;
        ScaleButtonStyle::Look look;
    };
    // The scale depends on the press alone. The opacity is the product of the pressed and the
    // disabled factor, so pressed and disabled in dark gives 0.5 * 0.2 = 0.1.
    const Case cases[] = {
        {false, true, ui::ColorScheme::light, std::nullopt, {1, 1}},
        {true, true, ui::ColorScheme::light, std::nullopt, {0.975, 0.5}},
        {false, false, ui::ColorScheme::light, std::nullopt, {1, 0.12}},
        {false, false, ui::ColorScheme::dark, std::nullopt, {1, 0.2}},
        {true, false, ui::ColorScheme::dark, std::nullopt, {0.975, 0.5 * 0.2}},
        {true, false, ui::ColorScheme::light, 0.3, {0.975, 0.5 * 0.3}},
    };
    for (const auto& c : cases) {
        ScaleButtonStyle style(0.975, 0.5, c.disabledOpacity, std::nullopt, ui::AnyShape(ui::Rectangle{}));
        auto look = style.look(c.pressed, c.enabled, c.scheme);
        // The opacities are products, so the comparison allows for a few units of rounding in the
        // last place.
        EXPECT_DOUBLE_EQ(look.scale, c.look.scale);
        EXPECT_DOUBLE_EQ(look.opacity, c.look.opacity) << c.pressed << c.enabled;
    }
    // A default style shrinks on press but does not fade: its pressed opacity is 1.
    ScaleButtonStyle plain;
    EXPECT_EQ(plain.look(true, true, ui::ColorScheme::light), (ScaleButtonStyle::Look{0.975, 1}));

    using L = RoundedRectangleButtonStyle::StandardLayers;
    struct Layer {
        bool enabled, pressed, fades;
        L layers;
    };
    // The first value falls to 0.5 when the button is disabled, or when it is pressed and fades.
    // The second rises to 0.1 when it is pressed and does not fade, even while disabled. Both
    // reasons for 0.5 together still give 0.5, not 0.25.
    const Layer layers[] = {
        {true, false, false, {1, 0}},   {true, true, false, {1, 0.1}},  {true, true, true, {0.5, 0}},
        {false, false, false, {0.5, 0}}, {false, true, true, {0.5, 0}}, {false, true, false, {0.5, 0.1}},
    };
    for (const auto& l : layers)
        EXPECT_EQ(RoundedRectangleButtonStyle::standardLayers({l.enabled, l.pressed}, l.fades), l.layers)
            << l.enabled << l.pressed << l.fades;

    // A width in pixels is divided by the display scale, so 1 pixel at scale 2 is 0.5 points. A
    // width in points ignores the scale.
    RoundedRectangleButtonStyle::Border hairline{Color::black, RoundedRectangleButtonStyle::Border::Pixels{1}};
    EXPECT_EQ(hairline.lineWidth(2), 0.5);
    EXPECT_EQ(hairline.lineWidth(1), 1);
    RoundedRectangleButtonStyle::Border points{Color::black, RoundedRectangleButtonStyle::Border::Points{1.5}};
    EXPECT_EQ(points.lineWidth(3), 1.5);
}

TEST(CapsuleButtonStyle, VerticalPaddingByPresetAndWidthAndFillByState) {
    using H = CapsuleButtonStyle::Height;
    struct Case {
        std::optional<H> preset;
        bool fullWidth;
        double padding;
    };
    // A preset wins over the width. Without one, a full-width button gets the regular padding of
    // 16 and a narrower one the compact 10.
    for (auto c : {Case{H::regular, false, 16}, Case{H::regular, true, 16}, Case{H::compact, false, 10},
                   Case{H::compact, true, 10}, Case{std::nullopt, true, 16}, Case{std::nullopt, false, 10}}) {
        auto style = CapsuleButtonStyle::filled();
        style.heightPreset = c.preset;
        style.fullWidth = c.fullWidth;
        EXPECT_EQ(style.verticalPadding(), c.padding) << c.fullWidth;
    }
    EXPECT_EQ(CapsuleButtonStyle::fillOpacity(false, false), 1.0);
    EXPECT_EQ(CapsuleButtonStyle::fillOpacity(true, false), 0.8);
    EXPECT_EQ(CapsuleButtonStyle::fillOpacity(false, true), 0.8);
    EXPECT_TRUE(CapsuleButtonStyle::outlined().bordered);
    EXPECT_FALSE(CapsuleButtonStyle::filled().bordered);
}

TEST(HighlightButtonStyle, HoverShowsTheFillOnlyPressAndForceShowTheOverlay) {
    using O = HighlightButtonStyle::Opacities;
    // The last two arguments are the flags under test, hover tracking and forcing; the other
    // arguments stay fixed because opacities() is checked here for state, not colour.
    auto make = [](bool hover, bool force) {
        return HighlightButtonStyle(Color::black, Color::white, std::nullopt, ui::AnyShape(ui::Rectangle{}), {}, hover, force);
    };
    struct Case {
        bool tracksHover, force, pressed, hovered;
        O o;
    };
    // The first opacity is the fill's, the second the overlay's. Hover raises the fill and needs
    // tracking to be on, while a press raises both with or without tracking. Forcing gives the
    // pressed look to an idle button.
    const Case cases[] = {
        {true, false, false, false, {0, 0}}, {true, false, false, true, {1, 0}}, {true, false, true, false, {1, 1}},
        {false, false, false, true, {0, 0}}, {false, false, true, false, {1, 1}}, {true, true, false, false, {1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(make(c.tracksHover, c.force).opacities(c.pressed, c.hovered), c.o);
    EXPECT_EQ(NonAnimatedHighlightButtonStyle::opacity(true), 0.3);
    EXPECT_EQ(NonAnimatedHighlightButtonStyle::opacity(false), 1.0);
}

TEST(SideMenuToolbarItem, BadgeTextsAndCompactness) {
    using B = SideMenuToolbarItem::Badge;
    struct Case {
        B badge;
        std::optional<std::string> text;
        bool compact;
    };
    // Numbers above 9 read "9+", so 10 and 250 look the same, and a negative number is shown as it
    // is. Compactness follows the value and not the text's length: "-3" has two characters and is
    // compact, "9+" is not. A hidden badge has no text at all, whereas the dot has a single space.
    const Case cases[] = {
        {B::number(0), "0", true},     {B::number(9), "9", true},     {B::number(-3), "-3", true},
        {B::number(10), "9+", false},  {B::number(250), "9+", false}, {B::label(""), "", false},
        {B::label("New"), "New", false}, {B::hidden(), std::nullopt, false}, {B::dot(), " ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.badge.text(), c.text);
        EXPECT_EQ(c.badge.isCompact(), c.compact);
    }
    // STREQ compares the characters; a plain EXPECT_EQ on C strings would compare their addresses.
    EXPECT_STREQ(SideMenuToolbarItem::kIdentifier, "side-menu-toggle");
    EXPECT_EQ(std::string(TypingIndicator::text), "\xE2\x80\x8B\xE2\xAC\xA4");
}

TEST(NavigationButton, OnlyThePlainAndFloatingIconsDimWhileHovered) {
    using A = NavigationButton::Appearance;
    struct Case {
        A appearance;
        double hovered;
    };
    for (const auto& c : {Case{A::text("Back"), 1.0}, Case{A::icon(), 0.3}, Case{A::floatingIcon(), 0.3},
                          Case{A::toolbarIcon(), 1.0}}) {
        // The appearance matters just for the hovered case; without hover each of the four is
        // fully opaque.
        EXPECT_EQ(NavigationButton::opacity(c.appearance, true), c.hovered);
        EXPECT_EQ(NavigationButton::opacity(c.appearance, false), 1.0);
    }
}

TEST(NavigationBarButtons, MinimumSizeByTheTwoSettings) {
    // The first setting decides alone when true and removes the minimum. The second chooses
    // between 24 and 32 when the first is false.
    EXPECT_EQ(navigationBarButtonMinSize(false, false), 32);
    EXPECT_EQ(navigationBarButtonMinSize(false, true), 24);
    EXPECT_EQ(navigationBarButtonMinSize(true, false), 0);
    EXPECT_EQ(navigationBarButtonMinSize(true, true), 0);
}

}  // namespace nvk::button_style_table_tests
