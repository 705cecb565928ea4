/*
 * Checks conditional transforms, geometry reading, navigation subtitles and image rendering by
 * building small views and reading back what came out. Views with state publish their State
 * handles through shared pointers while body runs, so a handle can be used only after its host
 * exists. A test then sets state through the handle and reads frames, identifiers or recorded
 * writes. A handle is replaced when its view is built anew, which is how lost state becomes
 * visible.
 */
#include <gtest/gtest.h>

#include "nvk/ViewExtensions.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace view_extensions_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// A fixed size much larger than the boxes, so the measured frames are the views' own and not the
// window's.
HeadlessHost::Options window() {
    HeadlessHost::Options o;
    o.size = {200, 200};
    return o;
}

// A 10x10 box with a counter in its state, so branch switches show.
struct Box {
    std::shared_ptr<std::optional<State<int>>> out;
    View body(ViewContext& ctx) const {
        auto s = ctx.state(0);
        *out = s;
        return Color::red | frame(10, 10) | accessibilityIdentifier("box");
    }
};


TEST(ViewExtensionsTests, ApplyIfTakesTheTransformOnlyWhenTrueAndSwitchingDropsState) {
    auto handle = std::make_shared<std::optional<State<int>>>();
    auto condition = std::make_shared<std::optional<State<bool>>>();
    struct Root {
        std::shared_ptr<std::optional<State<int>>> handle;
        std::shared_ptr<std::optional<State<bool>>> condition;
        View body(ViewContext& ctx) const {
            auto c = ctx.state(false);
            *condition = c;
            // The plain and the padded box are two different branches, so a switch builds a new
            // Box instead of carrying the old one over.
            return View(Box{handle}) | applyIf(c.get(), [](View v) { return v | padding(5) | accessibilityIdentifier("padded"); });
        }
    };
    HeadlessHost host(Root{handle, condition}, window());
    EXPECT_FALSE(host.element("padded"));
    EXPECT_NEAR(host.frame("box").width(), 10, 0.01);
    (*handle)->set(4);
    // Gives the counter a value other than its starting one, so that a reset can be told from an
    // untouched state.
    EXPECT_EQ((*handle)->get(), 4);

    (*condition)->set(true);
    // The box is 10 wide with 5 of padding on each side, which makes 20.
    EXPECT_NEAR(host.frame("padded").width(), 20, 0.01);
    // The new Box has put its own state into the handle during body, so this reads 0 and not the 4
    // set before the switch.
    EXPECT_EQ((*handle)->get(), 0);
}

TEST(ViewExtensionsTests, ApplyIfLetCallsTheTransformOnlyWithAValue) {
    // Captured by reference and counted inside the transform, so it shows whether the closure ran
    // and not only how the view looks.
    int calls = 0;
    auto transform = [&](View v, int amount) {
        ++calls;
        return v | padding(amount) | accessibilityIdentifier("padded");
    };
    HeadlessHost absent(Color::red | frame(10, 10) | applyIfLet(std::optional<int>(), transform), window());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(absent.element("padded"));

    HeadlessHost present(Color::red | frame(10, 10) | applyIfLet(std::optional<int>(3), transform), window());
    EXPECT_EQ(calls, 1);
    // 10 wide plus 3 on each side makes 16, so the unwrapped value reached the transform.
    EXPECT_NEAR(present.frame("padded").width(), 16, 0.01);

    HeadlessHost otherwise(Color::red | frame(10, 10) |
                               applyIfLetElse(std::optional<int>(), transform,
                                              [](View v) { return v | accessibilityIdentifier("else"); }),
                           window());
    EXPECT_TRUE(otherwise.element("else"));
}

TEST(ViewExtensionsTests, ReadGeometryWritesTheBindingOnlyWhenTheValueChanges) {
    auto writes = std::make_shared<std::vector<double>>();
    auto width = std::make_shared<std::optional<State<double>>>();
    struct Root {
        std::shared_ptr<std::vector<double>> writes;
        std::shared_ptr<std::optional<State<double>>> width;
        View body(ViewContext& ctx) const {
            auto w = ctx.state(30.0);
            *width = w;
            auto out = writes;
            // The getter answers 0 every time and only the setter records. A comparison with the
            // getter would therefore write 3 again at width 35; the reader has to remember the
            // last value it read.
            Binding<int> rounded([] { return 0; }, [out](int v) { out->push_back(v); });
            // Reads the width in tens: 30 and 35 are both 3.
            return Color::red | frame(w.get(), 5) |
                   readGeometry([](const GeometryProxy& g) { return static_cast<int>(g.size.width / 10); }, rounded);
        }
    };
    HeadlessHost host(Root{writes, width}, window());
    (*width)->set(35.0);
    host.update();
    (*width)->set(50.0);
    host.update();
    // Width 30 gives 3 and is written, 35 gives 3.5 cut to 3 and is not, and 50 gives 5.
    EXPECT_EQ(*writes, (std::vector<double>{3, 5}));
}

TEST(ViewExtensionsTests, NavigationSubtitleIfPresentLeavesAnInheritedSubtitle) {
    // An absent subtitle must set nothing at all; an empty one set here would hide "outer".
    HeadlessHost absent(Text("x") | navigationSubtitleIfPresent(std::nullopt) | navigationSubtitle("outer"), window());
    EXPECT_EQ(absent.graph().navigationSubtitle(), "outer");
    // The subtitle set nearer to the view wins over the one around it.
    HeadlessHost present(Text("x") | navigationSubtitleIfPresent("inner") | navigationSubtitle("outer"), window());
    EXPECT_EQ(present.graph().navigationSubtitle(), "inner");
}

TEST(ViewExtensionsTests, ImageRendererRendersACopyOfTheView) {
    auto renderer = imageRenderer(Color::blue | frame(12, 8));
    // Pixels per point, set before rendering: 12 x 8 points become 24 x 16 pixels.
    renderer.scale = 2;
    auto bitmap = renderer.render();
    EXPECT_EQ(bitmap->pixelWidth(), 24);
    EXPECT_EQ(bitmap->pixelHeight(), 16);
    EXPECT_NEAR(bitmap->pixel(5, 5).blue, 1, 0.01);
}

}  // namespace view_extensions_tests
