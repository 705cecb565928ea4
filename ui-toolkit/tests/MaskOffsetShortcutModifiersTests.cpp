// Reverse mask, layout-ignored offset and the settings shortcut.

#include <gtest/gtest.h>

#include "nvk/MaskOffsetShortcutModifiers.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"

namespace mask_offset_shortcut_tests {

namespace ui = nvk::ui;

TEST(MaskOffsetShortcutModifiersTests, ReverseMaskCutsOutWhatTheMaskCovers) {
    // The alpha that should be left of a red square at its centre and near its corner, once the
    // mask has been cut out.
    struct Case {
        ui::View mask;
        double centreAlpha, cornerAlpha;
    };
    const Case cases[] = {
        {ui::View(), 1, 1},                                           // empty mask: all visible
        {ui::Color::black, 0, 0},                                     // filling mask: nothing
        {ui::Color::black | ui::frame(20, 20), 0, 1},                 // a hole in the middle
        {ui::Color::black.opacity(0.25) | ui::frame(20, 20), 0.75, 1},  // partial: the complement
    };
    for (const auto& c : cases) {
        auto mask = c.mask;
        // The square fills the whole window and there is no background, so the alpha read back is
        // that of the masked red alone.
        ui::HeadlessHost host(ui::Color::red | ui::frame(60, 60) | nvk::reverseMask([mask] { return mask; }),
                              {.size = {60, 60}, .scale = 1, .background = std::nullopt});
        auto b = host.render();
        // An 8-bit channel can't hold each value exactly: 0.75 is 191.25 steps of 255. The
        // tolerance of one and a half steps absorbs that rounding.
        EXPECT_NEAR(b->pixelAt({30, 30}).alpha, c.centreAlpha, 1.5 / 255);
        // The 20 x 20 masks are centred and span 20 to 40 on both axes, so (3, 3) lies well
        // outside them.
        EXPECT_NEAR(b->pixelAt({3, 3}).alpha, c.cornerAlpha, 1.5 / 255);
    }
}

TEST(MaskOffsetShortcutModifiersTests, OffsetMovesTheHitAreaButNotTheLayout) {
    int taps = 0;
    // Filled by the geometry callback, which is applied before the offset, while the tap gesture
    // comes after it. The order matters: the first must see the laid-out frame, the second the
    // moved one.
    std::optional<ui::Rect> laidOut;
    // A 100 x 40 view at the top of a 200 x 200 window, drawn 20 points lower.
    ui::View target = ui::Color::clear | ui::frame(100, 40) |
                      ui::onGeometryChange([](const ui::GeometryProxy& g) { return g.globalFrame; },
                                           [&](const ui::Rect& r) { laidOut = r; }) |
                      nvk::offsetIgnoredByLayout(0, 20) | ui::onTapGesture([&] { ++taps; });
    // Heights of 40 and 160 fill the window, which pins the target to the top. The lower view
    // overlaps the moved target, so it must not take hits or it could swallow the click at y = 50.
    ui::HeadlessHost host(ui::VStack(ui::VStackOptions{.spacing = 0}, {target, ui::Color::clear | ui::frame(100, 160) | ui::allowsHitTesting(false)}),
                          {.size = {200, 200}, .scale = 1});
    ASSERT_TRUE(laidOut);
    // Centred horizontally: (200 - 100) / 2 = 50. The y of 0 shows that the offset of 20 did not
    // reach the layout.
    EXPECT_EQ(*laidOut, (ui::Rect{50, 0, 100, 40}));
    host.click(ui::Point{100, 50});  // 10 below the laid-out bottom, inside the drawing
    EXPECT_EQ(taps, 1);
    // The hit area now runs from y = 20 to 60, so y = 10 misses it and the count stays at 1.
    host.click(ui::Point{100, 10});  // the vacated strip
    EXPECT_EQ(taps, 1);
}

TEST(MaskOffsetShortcutModifiersTests, SettingsShortcutIsControlComma) {
    int opened = 0;
    ui::HeadlessHost host(ui::Button("Settings…", [&] { ++opened; }) | nvk::settingsKeyboardShortcut());
    // A comma without the modifier is left unhandled, so ordinary typing does not trigger the
    // button.
    EXPECT_FALSE(host.keyDown({{","}}));
    EXPECT_TRUE(host.keyDown({{","}, ui::EventModifiers::command}));
    EXPECT_EQ(opened, 1);
}

}  // namespace mask_offset_shortcut_tests
