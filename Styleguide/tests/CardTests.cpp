// The card: its width cap by size class, and a tap anywhere running the
// button's action.

#include <gtest/gtest.h>

#include "nvk/AssetTokens.h"
#include "nvk/BannerLayout.h"
#include "nvk/CardComponent.h"
#include "nvk/MainExecutor.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Image.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

namespace nvk::card_tests {

using namespace nvk::ui;

TEST(CardComponent, CapsItsWidthExceptInANarrowPortraitEnvironmentAndATapRunsTheAction) {
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    int taps = 0;
    // Builds a new card for each host. The button's action captures taps by reference, so the
    // counter is declared before the hosts and outlives them.
    auto card = [&] {
        return View(CardComponent{{Image("globe"), Color::blue, "Title"}, Text("Body"),
                                  CardComponentButtonConfiguration{"Go", [&] { ++taps; }}});
    };
    struct Case {
        std::optional<UserInterfaceSizeClass> horizontal, vertical;
        bool full;
    };
    // Full width needs both a compact horizontal and a regular vertical class. Compact in both
    // directions keeps the cap, and so do unset classes.
    const Case cases[] = {{std::nullopt, std::nullopt, false},
                          {UserInterfaceSizeClass::compact, UserInterfaceSizeClass::regular, true},
                          {UserInterfaceSizeClass::compact, UserInterfaceSizeClass::compact, false},
                          {UserInterfaceSizeClass::regular, UserInterfaceSizeClass::regular, false}};
    for (const auto& c : cases) {
        HeadlessHost host(card() | environment<HorizontalSizeClassKey>(c.horizontal) |
                              environment<VerticalSizeClassKey>(c.vertical),
                          {.size = {600, 300}, .scale = 1, .background = Color::white});
        auto bitmap = host.render();
        // The card is centred: 40 points in, only a full-width card (or its
        // shadow, which reaches some 16 points) draws.
        bool drawnAt40 = bitmap->pixelAt({40, 150}) != RGBA{1, 1, 1, 1};
        EXPECT_EQ(drawnAt40, c.full);
    }
    // No size class is set here, so the card is capped and centred on x = 300. The click lands on
    // that axis at y = 90, above the window's middle at 150.
    HeadlessHost host(card(), {.size = {600, 300}, .scale = 1, .background = Color::white});
    // The click is matched against laid-out frames, so an update has to come first.
    host.update();
    host.click(Point{300, 90});
    // Work the tap may have queued must run before the counter is read.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(taps, 1);
}

}  // namespace nvk::card_tests
