// The pinned-header scroll view: when the header, its background and its
// border show, and an external offset deciding "scrolled".

#include <gtest/gtest.h>

#include <cmath>

#include "nvk/AssetTokens.h"
#include "nvk/ScrollViewWithPinnedHeader.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace nvk::pinned_header_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;
using Visibility = ScrollPinnedHeaderConfiguration::Visibility;

// Within eight-bit rounding of the colour.
bool shows(const RGBA& p, const Color& c) {
    // The colour is resolved for the light scheme, so this suits renders made in that scheme.
    // Alpha is not compared.
    RGBA e = c.resolve(ColorScheme::light);
    // One eight-bit step is 1/255, about 0.0039, so the limit of about 0.0078 lets a channel be
    // one step off.
    const double t = 2.0 / 255;
    return std::abs(p.red - e.red) < t && std::abs(p.green - e.green) < t && std::abs(p.blue - e.blue) < t;
}

TEST(ScrollViewWithPinnedHeader, ColoursFollowTheirVisibility) {
    const Color c = Color::red;
    struct Case {
        Visibility v;
        bool scrolled, pinned, shown;
    };
    // The onScroll and onPinnedHeaderVisible rows set exactly one flag, either their own or the
    // other one, which shows that each mode ignores the flag it is not named for.
    const Case cases[] = {{Visibility::always, false, false, true},   {Visibility::onScroll, true, false, true},
                          {Visibility::onScroll, false, true, false}, {Visibility::onPinnedHeaderVisible, false, true, true},
                          {Visibility::onPinnedHeaderVisible, true, false, false}};
    for (const auto& k : cases)
        EXPECT_EQ(ScrollViewWithPinnedHeader::resolvedColor(k.v, c, k.scrolled, k.pinned) == c, k.shown);
}

TEST(ScrollViewWithPinnedHeader, TheHeaderAndItsBackgroundShowOnceTheInlineHeaderPassesTheThreshold) {
    // The token table stays installed until the end of the test, covering each render below.
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    // The configuration is taken by value, so changing it between renders does not affect bitmaps
    // already made.
    auto render = [](double inlineOffset, std::optional<Binding<double>> external, ScrollPinnedHeaderConfiguration configuration) {
        ScrollViewWithPinnedHeader view;
        view.inlineHeaderOffset = inlineOffset;
        view.configuration = configuration;
        view.content = [](const ScrollViewProxy&) { return View(Color::white) | frame(300, 600); };
        // The header is 40 wide in a 300-wide host. Centred, it spans x 130 to 170, so the pixel
        // at x 150 tests the header and the one at x 10 tests the background beside it.
        view.pinnedHeader = View(Color::blue) | frame(40, 20);
        view.scrollOffsetExternal = external;
        HeadlessHost host(View(view), {.size = {300, 300}, .scale = 1, .background = Color::white});
        host.update();
        // Time moves on a second before drawing, so that a short transition would not leave
        // blended colours in the bitmap.
        host.advanceTime(1);
        return host.render();
    };
    auto configuration = ScrollPinnedHeaderConfiguration::default_();
    configuration.backgroundColor = Color::green;
    const RGBA white{1, 1, 1, 1};
    auto hidden = render(0, std::nullopt, configuration);  // exactly at the threshold: not visible
    EXPECT_EQ(hidden->pixelAt({150, 30}), white) << "no header";
    EXPECT_EQ(hidden->pixelAt({10, 30}), white) << "no background";
    auto shown = render(-1, std::nullopt, configuration);
    EXPECT_TRUE(shows(shown->pixelAt({150, 30}), Color::blue));
    EXPECT_TRUE(shows(shown->pixelAt({10, 30}), Color::green));

    configuration.backgroundVisibility = Visibility::onScroll;
    // The two offsets disagree on purpose: the inline 5 keeps the header unpinned, while the
    // external -3 counts as scrolled. Green at x 150 therefore means the background is drawn with
    // no blue header over it.
    auto scrolled = render(5, Binding<double>::constant(-3), configuration);
    EXPECT_TRUE(shows(scrolled->pixelAt({10, 30}), Color::green)) << "the caller's offset says scrolled";
    EXPECT_TRUE(shows(scrolled->pixelAt({150, 30}), Color::green)) << "the header itself stays hidden";
}

}  // namespace nvk::pinned_header_tests
