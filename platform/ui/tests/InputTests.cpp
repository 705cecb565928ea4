// Buttons, hover and hit testing through the host's pointer path.

#include <gtest/gtest.h>

#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/HoverPreview.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk::ui;

namespace input_tests {

// A button style that logs the state it is built with, one entry for each makeBody call. The log
// is shared with the test, which reads only the newest entry, so extra rebuilds do no harm. It is
// also how the const makeBody can write to it.
struct Recording final : ButtonStyle {
    explicit Recording(std::shared_ptr<std::vector<std::string>> l) : log(std::move(l)) {}
    std::shared_ptr<std::vector<std::string>> log;
    View makeBody(ViewContext& ctx, const ButtonStyleConfiguration& c) const override {
        // Pressed comes in with the configuration, but hover is the style's own state: the onHover
        // handler below sets it, and the rebuild that follows logs the new value.
        auto hovering = ctx.state(false);
        auto l = log;
        l->push_back(std::string(c.isPressed ? "pressed" : "idle") + (hovering.get() ? "+hover" : ""));
        // The fixed frame and the filled background make the button a solid 100 × 30 target,
        // whatever the size of its label.
        return c.label | frame(100, 30) | background(Rectangle{}.fill(Color::gray)) |
               onHover([hovering](bool h) { hovering.set(h); });
    }
};


TEST(InputTests, ClickRunsTheActionOnceAndPressIsVisibleToTheStyle) {
    auto log = std::make_shared<std::vector<std::string>>();
    // Declared before the host because the button's action holds it by reference and must not
    // outlive it.
    int clicks = 0;
    HeadlessHost host(Button("Go", [&] { ++clicks; }) | buttonStyle(Recording(log)) | accessibilityIdentifier("go"));
    Point c = host.frame("go").center();
    // The pointer moves in before the press so that hover is already set; the entry for the press
    // then reads "pressed+hover" and not "pressed".
    host.pointerMoved(c);
    host.pointerDown(c);
    EXPECT_EQ(log->back(), "pressed+hover");
    // Pressing alone must not run the action; it runs on the release.
    EXPECT_EQ(clicks, 0);
    host.pointerUp(c);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(log->back(), "idle+hover");
    // Relies on the host's default window leaving a margin around the button, so that this corner
    // point lies outside it.
    host.pointerMoved({1, 1});
    EXPECT_EQ(log->back(), "idle");
}

TEST(InputTests, AHoverPreviewShowsTheHoverStateUntilARealPointerLeaves) {
    for (bool preview : {false, true}) {
        auto log = std::make_shared<std::vector<std::string>>();
        HeadlessHost host(Button("Go", [] {}) | buttonStyle(Recording(log)) | accessibilityIdentifier("go") |
                          previewHover(preview));
        // Builds the view without any pointer event. The log must hold an entry by now, as back()
        // on an empty vector is undefined.
        host.update();
        EXPECT_EQ(log->back(), preview ? "idle+hover" : "idle");
        host.pointerMoved(host.frame("go").center());
        EXPECT_EQ(log->back(), "idle+hover");
        // Once a real pointer has entered and left, both runs end idle: the preview doesn't bring
        // the hover state back.
        host.pointerMoved({1, 1});
        EXPECT_EQ(log->back(), "idle") << preview;
    }
}

TEST(InputTests, PressReleasedOutsideDoesNotRunTheAction) {
    int clicks = 0;
    HeadlessHost host(Button("Go", [&] { ++clicks; }) | accessibilityIdentifier("go"));
    Rect f = host.frame("go");
    host.pointerDown(f.center());
    // Moves 20 points past the right edge with the button still held, so press and release fall on
    // different sides of the edge.
    host.pointerMoved({f.maxX() + 20, f.midY()});
    host.pointerUp({f.maxX() + 20, f.midY()});
    EXPECT_EQ(clicks, 0);
}

TEST(InputTests, HitTestingSkipsTransparentDisabledAndNonHittableButtons) {
    struct Case {
        const char* name;
        std::function<View(View)> wrap;
        int expected;
    };
    // The two opacity cases mark the boundary: at 0 a view takes no clicks, at 0.5 it takes them
    // like an opaque one.
    std::vector<Case> cases = {
        {"plain", [](View v) { return v; }, 1},
        {"opacity 0", [](View v) { return v | opacity(0); }, 0},
        {"hidden", [](View v) { return v | hidden(); }, 0},
        {"opacity 0.5", [](View v) { return v | opacity(0.5); }, 1},
        {"allowsHitTesting(false)", [](View v) { return v | allowsHitTesting(false); }, 0},
        {"disabled", [](View v) { return v | disabled(true); }, 0},
    };
    for (const auto& c : cases) {
        int clicks = 0;
        // The identifier goes on before the wrapping modifier, and each case gets its own host and
        // counter. The lookup below needs a frame even for the hidden button, which keeps its
        // place in the layout.
        HeadlessHost host(c.wrap(Button("Go", [&] { ++clicks; }) | accessibilityIdentifier("go")));
        host.click(host.frame("go").center());
        EXPECT_EQ(clicks, c.expected) << c.name;
    }
}

TEST(InputTests, OverlayAboveAButtonTakesTheClickUnlessItIgnoresHits) {
    int clicks = 0;
    // Both hosts' buttons count into the same variable, so the 1 at the end is the second host's
    // click alone. The identifier sits inside the overlay and names the button's frame.
    auto make = [&](bool overlayHits) {
        return Button("Go", [&] { ++clicks; }) | accessibilityIdentifier("go") |
               overlay(Color::red.opacity(0.2) | allowsHitTesting(overlayHits));
    };
    HeadlessHost blocked(make(true));
    blocked.click(blocked.frame("go").center());
    EXPECT_EQ(clicks, 0);
    HeadlessHost passes(make(false));
    passes.click(passes.frame("go").center());
    EXPECT_EQ(clicks, 1);
}

TEST(InputTests, AccessibilityTreeKeepsRolesLabelsAndHiddenFlags) {
    HeadlessHost host(VStack({Text("Title"), Button("Cancel", [] {}) | accessibilityHidden(true) | accessibilityIdentifier("cancel"),
                              Button(HStack({Text("Re"), Text("try")}), [] {}) | accessibilityIdentifier("retry")}));
    auto all = host.graph().accessibilityElements();
    // An assertion that stops the test, since the indexing below needs all three elements. The
    // texts inside the buttons add none of their own: they become the buttons' labels, with "Re"
    // and "try" joined by a space.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].role, AccessibilityRole::staticText);
    EXPECT_EQ(all[0].label, "Title");
    EXPECT_EQ(all[1].role, AccessibilityRole::button);
    EXPECT_TRUE(all[1].isHidden);
    EXPECT_EQ(all[1].label, "Cancel");
    EXPECT_EQ(all[2].label, "Re try");
    // Passing false leaves out the hidden Cancel button, which the default call lists with its
    // flag set.
    EXPECT_EQ(host.graph().accessibilityElements(false).size(), 2u);

    // Hidden content is read by nobody, as it is seen by nobody.
    HeadlessHost withHidden(VStack({Text("Shown"), Text("Placeholder") | hidden()}));
    auto shown = withHidden.graph().accessibilityElements(false);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].label, "Shown");
}

}  // namespace input_tests
