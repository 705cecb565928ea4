// Each gallery page against its reviewed reference image, and pixel
// probes of the elevation's two shadows with the tests' tokens.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "GalleryPages.h"
#include "nvk/AssetTokens.h"
#include "nvk/Elevation.h"
#include "nvk/MacToolbarButtonStyle.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ReferenceImage.h"
#include "nvk/ui/Shapes.h"

namespace nvk::gallery_reference_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

constexpr double kSettle = 0.5;

TEST(GalleryReference, EveryPageMatchesItsReviewedImage) {
    for (const auto& page : gallery::galleryPages()) {
        HeadlessHost host(page.make(), {.size = {gallery::kPageWidth, gallery::kPageHeight}, .scale = 1});
        host.render();
        // Entrances on appearance (an async button shown busy) come to rest.
        host.advanceTime(kSettle);
        EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "gallery-" + page.name)) << page.name;
    }
}

// The dark appearance of the pages of tokens, shine, loading, banners,
// cards, controls, forms and typography.
TEST(GalleryReference, DarkPagesMatchTheirReviewedImages) {
    const std::set<std::string> dark = {"colors",       "shapes",  "shine",   "loading",    "banners",
                                        "cards-images", "buttons", "toolbar", "navigation", "controls", "hover-focus",
                                        "search-settings", "theme-progress", "typography"};
    int compared = 0;
    for (const auto& page : gallery::galleryPages()) {
        if (!dark.contains(page.name)) continue;
        ++compared;
        HeadlessHost host(page.make(),
                          {.size = {gallery::kPageWidth, gallery::kPageHeight}, .scale = 1, .colorScheme = ColorScheme::dark});
        host.render();
        host.advanceTime(kSettle);
        EXPECT_TRUE(NVK_MATCHES_REFERENCE_IMAGE(*host.render(), "gallery-" + page.name + "-dark")) << page.name;
    }
    EXPECT_EQ(compared, static_cast<int>(dark.size()));
}

TEST(GalleryReference, ALevelTwoElevationCastsATightAndAWideShadow) {
    // A white card over white: only the shadows darken the page. Level 2:
    // 15 points blur 10 down, and 6 points blur 4 down.
    auto shade = [](const Elevation& e, double y) {
        HeadlessHost host(Rectangle{}.fill(Color::white) | frame(100, 40) | elevation(e),
                          {.size = {200, 140}, .scale = 1, .background = Color::white});
        auto bitmap = host.render();
        return 1 - bitmap->pixelAt({100, y}).green;
    };
    const Elevation two = Elevation::NorvIK::level2();
    const Elevation primaryOnly{two.primary, std::nullopt};
    const Elevation secondaryOnly{*two.secondary, std::nullopt};
    // Just below the card (bottom edge at y = 90): both shadows add up.
    double both = shade(two, 93), first = shade(primaryOnly, 93), second = shade(secondaryOnly, 93);
    EXPECT_GT(first, 0.01);
    EXPECT_GT(second, 0.01);
    EXPECT_NEAR(both, 1 - (1 - first) * (1 - second), 0.01) << "the second shadow is drawn over the first";
    // Far below, only the wide, farther one reaches.
    EXPECT_GT(shade(primaryOnly, 108), 0.003);
    EXPECT_LT(shade(secondaryOnly, 108), 0.002);
    EXPECT_EQ(shade(Elevation::NorvIK::level1(), 20), 0) << "nothing above a card lit from above";
}

// The hovered toolbar button's plate, which reaches past its glyph, stays
// inside the page's margin (where the section's caption starts) and clear
// of the focused toolbar button beside it, ring included.
TEST(GalleryReference, TheHoveredToolbarPlateStaysInsideTheMargin) {
    for (const auto& page : gallery::galleryPages()) {
        if (page.name != "hover-focus") continue;
        HeadlessHost host(page.make(), {.size = {gallery::kPageWidth, gallery::kPageHeight}, .scale = 1});
        host.render();
        std::vector<Rect> tools;
        std::optional<Rect> caption;
        for (const auto& e : host.graph().accessibilityElements(false)) {
            if (e.label == "Tool") tools.push_back(e.frame);
            if (e.label.starts_with("Toolbar and navigation")) caption = e.frame;
        }
        ASSERT_EQ(tools.size(), 2u);
        ASSERT_TRUE(caption);
        const Size plate = MacToolbarButtonMetrics::of(MacToolbarButtonSize::normal).plateSize;
        const double hoveredLeft = tools[0].midX() - plate.width / 2, hoveredRight = tools[0].midX() + plate.width / 2;
        EXPECT_GE(hoveredLeft, caption->minX()) << "inside the margin";
        // A focus ring stands a few points outside what it surrounds.
        EXPECT_GE(tools[1].midX() - plate.width / 2 - hoveredRight, 6) << "clear of the focused neighbour's ring";
        return;
    }
    FAIL() << "no hovered and focused controls page";
}

}  // namespace nvk::gallery_reference_tests
