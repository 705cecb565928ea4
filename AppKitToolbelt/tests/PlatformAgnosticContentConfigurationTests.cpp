/*
 * Checks the configurations that wrap a ui view, with margins and a background, into a hosting
 * controller for items or a hosting view for supplementary views. A configuration makes a content
 * object, and can later update or measure only an object whose root has exactly its own content
 * and background types. Measuring uses the root the object currently shows, not the values in the
 * configuration asked. The last test renders a wrapped view without a window to see where
 * background and content land.
 */
#include "nvk/PlatformAgnosticContentConfiguration.h"
#include "nvk/ui/HeadlessHost.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace content_configuration_tests {

// A bar as wide as it is offered and of a fixed height.
struct Bar {
    double height;
    ui::View body() const { return ui::View(ui::Color::rgb(0, 0, 1)) | ui::frame(ui::FrameSize{.height = height}); }
};

using BarConfiguration = PlatformAgnosticHostingConfiguration<Bar>;
using BarHost = ui::NSHostingControllerOf<WrappedContentView<Bar, ui::View>>;

TEST(PlatformAgnosticContentConfiguration, UpdatesInPlaceOnlyObjectsOfItsOwnTypes) {
    BarConfiguration plain{Bar{20}};
    auto object = plain.makeContentView();
    auto host = std::dynamic_pointer_cast<BarHost>(object);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->sizingOptions(), ui::NSHostingSizingOptions::minSize | ui::NSHostingSizingOptions::maxSize);

    // Another background type: refused, the root stays as it was.
    auto coloured = BarConfiguration{Bar{60}}.withBackground([] { return ui::Color::rgb(1, 0, 0); });
    // The background is part of the root's type, so a ui::Color background does not fit a
    // controller made for ui::View. The refusal must leave the height at 20, not 60.
    EXPECT_FALSE(coloured.updateContentView(*object));
    EXPECT_EQ(host->rootView().content.height, 20);

    // The same types: the root is replaced on the same controller.
    EXPECT_TRUE(BarConfiguration{Bar{45}}.updateContentView(*object));
    EXPECT_EQ(host->rootView().content.height, 45);
    // The configuration asked still holds a bar of 20, but the controller now shows one of 45, and
    // that is what gets measured.
    EXPECT_EQ(plain.sizeThatFits(*object, {120, 300}), (Size{120, 45}));
}

TEST(PlatformAgnosticContentConfiguration, MeasuresOnlyObjectsOfItsOwnKind) {
    BarConfiguration item{Bar{20}};
    PlatformAgnosticHostingViewConfiguration<Bar> supplementary{Bar{30}};
    NSViewController controller;
    auto view = NSView::make({0, 0, 10, 10});
    // Differs from the supplementary configuration's own view only in the background type, which
    // is enough for it to be refused.
    auto otherHostingView = ui::NSHostingViewOf<WrappedContentView<Bar, ui::Color>>::make({Bar{5}, ui::Color::rgb(1, 0, 0)});

    EXPECT_EQ(item.sizeThatFits(controller, {100, 100}), std::nullopt);
    // The root here is the bare bar without the wrapper, so the content type alone does not make a
    // match.
    EXPECT_EQ(item.sizeThatFits(*ui::NSHostingController::make(Bar{5}), {100, 100}), std::nullopt)
        << "a hosting controller of another root type";
    EXPECT_EQ(supplementary.sizeThatFits(*view, {100, 100}), std::nullopt);
    EXPECT_EQ(supplementary.sizeThatFits(*otherHostingView, {100, 100}), std::nullopt);
    EXPECT_FALSE(supplementary.updateContentView(*otherHostingView));

    auto hosting = supplementary.makeContentView();
    EXPECT_EQ(supplementary.sizeThatFits(*hosting, {80, 100}), (Size{80, 30}));
    // A separate configuration with the same types may update the view. The one holding 30 then
    // measures 12.
    EXPECT_TRUE(PlatformAgnosticHostingViewConfiguration<Bar>{Bar{12}}.updateContentView(*hosting));
    EXPECT_EQ(supplementary.sizeThatFits(*hosting, {80, 100}), (Size{80, 12})) << "measures the view's current root";
}

TEST(PlatformAgnosticContentConfiguration, MarginsPadOnlyTheNamedEdges) {
    // The expected height is the bar's 20 plus the top and bottom insets, so "all" gives 20 + 10 +
    // 10 = 40. Horizontal insets leave the size at the offered width, because the bar shrinks to
    // fill what remains.
    struct Case {
        const char* name;
        ui::EdgeSet edges;
        ui::EdgeInsets insets;
        double height;
    };
    const Case cases[] = {
        {"none", ui::EdgeSet(), {}, 20},
        {"top", ui::Edge::top, {10, 0, 0, 0}, 30},
        {"leading and bottom", ui::EdgeSet(ui::Edge::leading) | ui::Edge::bottom, {0, 10, 10, 0}, 30},
        {"horizontal", ui::EdgeSet::horizontal(), {0, 10, 0, 10}, 20},
        {"all", ui::EdgeSet::all(), {10, 10, 10, 10}, 40},
    };
    for (const auto& c : cases) {
        auto padded = BarConfiguration{Bar{20}}.margins(c.edges, 10);
        EXPECT_EQ(padded.content.insets.top, c.insets.top) << c.name;
        EXPECT_EQ(padded.content.insets.leading, c.insets.leading) << c.name;
        EXPECT_EQ(padded.content.insets.bottom, c.insets.bottom) << c.name;
        EXPECT_EQ(padded.content.insets.trailing, c.insets.trailing) << c.name;
        auto object = padded.makeContentView();
        EXPECT_EQ(padded.sizeThatFits(*object, {100, 100}), (Size{100, c.height})) << c.name;
        // The padded content is another type: the bar's configuration cannot
        // update what the padded one made.
        EXPECT_FALSE(BarConfiguration{Bar{20}}.updateContentView(*object)) << c.name;
    }
    auto insets = BarConfiguration{Bar{20}}.margins(ui::EdgeInsets{1, 2, 3, 4});
    auto object = insets.makeContentView();
    // Only top and bottom add height: 20 + 1 + 3 = 24. Leading 2 and trailing 4 come out of the
    // bar's width, so the total stays 100.
    EXPECT_EQ(insets.sizeThatFits(*object, {100, 100}), (Size{100, 24}));
}

TEST(PlatformAgnosticContentConfiguration, BackgroundBuilderRunsOnceAfterTheContentIsCopied) {
    int calls = 0;
    auto configuration = BarConfiguration{Bar{20}}.withBackground([&] {
        ++calls;
        return ui::Color::rgb(0, 1, 0);
    });
    // The builder has already run by the time the configuration is returned, and its result is
    // stored, so making views later needs no call to it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(configuration.content.height, 20);
    // The background keeps its concrete type instead of being erased to ui::View; the type check
    // on update depends on this.
    static_assert(std::is_same_v<decltype(configuration.background), ui::Color>);
}

TEST(PlatformAgnosticContentConfiguration, BackgroundReachesUnderTheSafeAreaAndContentDoesNot) {
    // Content that fills what it is offered: the safe area.
    WrappedContentView<ui::Color, ui::Color> root{ui::Color::rgb(0, 0, 1), ui::Color::rgb(1, 0, 0)};
    // At scale 1 points and pixels coincide. The top inset of 30 puts y 10 outside the safe area
    // and y 60 inside it, which runs from 30 to 100.
    ui::HeadlessHost host(root, {.size = {200, 100}, .scale = 1, .safeAreaInsets = {30, 0, 0, 0}});
    // The update brings the host's view tree up to date before it is drawn.
    host.update();
    auto bitmap = host.render();
    const auto top = bitmap->pixelAt({100, 10});
    const auto middle = bitmap->pixelAt({100, 60});
    EXPECT_GT(top.red, 0.9) << "background under the unsafe top";
    EXPECT_LT(top.blue, 0.1);
    EXPECT_GT(middle.blue, 0.9) << "content in the safe area";
}

}  // namespace content_configuration_tests
