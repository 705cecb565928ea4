/*
 * Checks that a view deriving from MeasurableBody gets its measuredBody as its body, both in the
 * plain form and in the one taking a ViewContext. Banner's picture is compared with the same
 * content built directly, and TapCounter shows that state kept in a measured body survives taps.
 */
#include <gtest/gtest.h>

#include "nvk/MeasurableBodyView.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

#include <string>

using namespace nvk;
using namespace nvk::ui;

namespace measurable_body_view_tests {

View bannerContent(const std::string& title) { return Text(title) | padding(8) | background(Color::blue); }

struct Banner : MeasurableBody<Banner> {
    std::string title;
    View measuredBody() const { return bannerContent(title); }
    // Compares the title and the empty base, whose own defaulted comparison makes this default
    // possible.
    bool operator==(const Banner&) const = default;
};

// Keeps state in its measured body.
struct TapCounter : MeasurableBody<TapCounter> {
    // Taking the context makes MeasurableBody::body choose its first branch, which passes on the
    // context that state() needs.
    View measuredBody(ViewContext& ctx) const {
        auto taps = ctx.state(0);
        return Button("Taps " + std::to_string(taps.get()), [taps] { taps.mutate([](int& n) { ++n; }); }) |
               accessibilityIdentifier("tap");
    }
};

static_assert(MeasurableBodyView<Banner> && MeasurableBodyView<TapCounter> && CustomView<Banner>);

HeadlessHost::Options smallWindow() {
    HeadlessHost::Options options;
    options.size = {160, 60};
    options.scale = 1;
    return options;
}

TEST(MeasurableBodyViewTests, BodyIsTheMeasuredBody) {
    // The empty braces initialise the MeasurableBody base, which comes before title in the
    // aggregate.
    HeadlessHost measured(Banner{{}, "Saved"}, smallWindow());
    HeadlessHost direct(bannerContent("Saved"), smallWindow());
    EXPECT_EQ(measured.render()->pngData(), direct.render()->pngData());
}

TEST(MeasurableBodyViewTests, StatefulMeasuredBodyKeepsItsState) {
    HeadlessHost host(TapCounter{}, smallWindow());
    ASSERT_TRUE(host.click("tap"));
    ASSERT_TRUE(host.click("tap"));
    host.update();
    EXPECT_EQ(host.element("tap")->label, "Taps 2");
}

}  // namespace
