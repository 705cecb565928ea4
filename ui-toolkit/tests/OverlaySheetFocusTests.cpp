// Keyboard focus around an overlay sheet, headless: opened by a key it
// takes focus on its first control; closed, focus is back on its opener
// at once (the sheet is built at layout, inside a geometry reader).

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "nvk/MainExecutor.h"
#include "nvk/OverlaySheet.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

namespace overlay_sheet_focus_tests {

namespace ui = nvk::ui;

struct Opener {
    std::shared_ptr<std::optional<ui::Binding<bool>>> shown;
    ui::View body(ui::ViewContext& ctx) const {
        auto presented = ctx.state(false);
        *shown = presented.binding();
        ui::View sheet = ui::VStack({ui::Button("First", [] {}) | ui::accessibilityIdentifier("first"),
                                     ui::Button("Second", [] {})});
        return ui::VStack({ui::Button("Before", [] {}),
                           ui::Button("Open", [b = presented.binding()] { b.set(true); }) | ui::accessibilityIdentifier("open")}) |
               ui::frame(ui::FlexibleFrame{.maxWidth = 1e9, .maxHeight = 1e9}) | nvk::overlaySheet(presented.binding(), {}, sheet);
    }
};

TEST(OverlaySheetFocus, FocusMovesInWhenAKeyOpensItAndBackToTheOpenerWhenItCloses) {
    auto shown = std::make_shared<std::optional<ui::Binding<bool>>>();
    ui::HeadlessHost host(Opener{shown}, {.size = {300, 300}, .scale = 1});
    // The sheet settles on the main executor's timers, after its springs.
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            host.advanceTime(0.5);
            nvk::MainExecutor::shared().runUntil([] { return false; }, nvk::Duration::milliseconds(150));
            host.update();
        }
    };
    host.keyDown({ui::KeyEquivalent::tab()});
    host.keyDown({ui::KeyEquivalent::tab()});
    const auto open = host.frame("open");
    ASSERT_EQ(host.graph().focusedFrame(), open);
    host.keyDown({ui::KeyEquivalent{"space"}});
    settle();
    ASSERT_TRUE(host.graph().hasModalAccessibilityElement());
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("first"));
    host.keyDown({ui::KeyEquivalent::escape()});
    settle();
    EXPECT_FALSE(host.graph().hasModalAccessibilityElement());
    EXPECT_EQ(host.graph().focusedFrame(), open);
    EXPECT_TRUE(host.graph().showsFocusRing());
    EXPECT_TRUE((*shown)->get() == false);
    host.keyDown({ui::KeyEquivalent{"space"}});
    EXPECT_TRUE((*shown)->get()) << "Space opens it again from where focus returned";
}

}  // namespace overlay_sheet_focus_tests
