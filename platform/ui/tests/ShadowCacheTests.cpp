// Kept shadow outlines against shadows drawn afresh in a new window.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Effects.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"

namespace shadow_cache_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Pixels of two frames that differ, sampled every other device pixel.
int differing(const Bitmap& a, const Bitmap& b, Size size) {
    int n = 0;
    for (double y = 0.25; y < size.height; y += 1)
        for (double x = 0.25; x < size.width; x += 1) n += !(a.pixelAt({x, y}) == b.pixelAt({x, y}));
    return n;
}

// A shadow first drawn half outside a scroll view's clip, then scrolled
// whole into view by whole pixels: its outline is not the clipped one.
TEST(ShadowCacheTests, ShadowScrolledOutFromUnderAClipIsWhole) {
    auto page = [] {
        return ScrollView(VStack(VStackOptions{.spacing = 0},
                                 {Color::clear | frame(200, 70),
                                  RoundedRectangle(8).fill(Color::white) | frame(80, 40) | shadow(Color::black, 8, 0, 4),
                                  Color::clear | frame(200, 300)})) |
               frame(200, 100) | accessibilityIdentifier("scroller");
    };
    const HeadlessHost::Options options{.size = {200, 100}, .scale = 2, .background = Color::white};
    HeadlessHost scrolled(page(), options);
    scrolled.render();
    scrolled.scroll(scrolled.frame("scroller").center(), 0, 40);
    auto after = scrolled.renderAll();
    HeadlessHost fresh(page(), options);
    fresh.scroll(fresh.frame("scroller").center(), 0, 40);
    auto expected = fresh.renderAll();
    EXPECT_EQ(differing(*after, *expected, options.size), 0);
}

// Shadows over content that alternates: each outline comes back for the
// content it was drawn from, never for the other.
struct Alternating {
    std::shared_ptr<std::optional<State<int>>> out;
    View body(ViewContext& ctx) const {
        auto shape = ctx.state(0);
        *out = shape;
        View content = shape.get() == 0 ? View(RoundedRectangle(4).fill(Color::white)) : View(Circle{}.fill(Color::white));
        return std::move(content) | frame(60, 60) | shadow(Color::black, 10, 0, 6);
    }
    bool operator==(const Alternating&) const { return true; }
};

TEST(ShadowCacheTests, KeptOutlinesBelongToTheirContent) {
    const HeadlessHost::Options options{.size = {120, 120}, .scale = 2, .background = Color::white};
    auto shape = std::make_shared<std::optional<State<int>>>();
    HeadlessHost host(Alternating{shape}, options);
    auto drawn = [&](int which) {
        auto state = std::make_shared<std::optional<State<int>>>();
        HeadlessHost fresh(Alternating{state}, options);
        fresh.render();
        (*state)->set(which);
        return fresh.renderAll();
    };
    const auto square = drawn(0), round = drawn(1);
    ASSERT_GT(differing(*square, *round, options.size), 0);
    for (int which : {0, 1, 0, 1}) {
        (*shape)->set(which);
        auto frame = host.renderAll();
        EXPECT_EQ(differing(*frame, which == 0 ? *square : *round, options.size), 0) << which;
    }
}

}  // namespace shadow_cache_tests
