// The toolkit's adjustable controls (the split view's divider, the bottom
// sheet's height) reach a reader named: by their caller, else by a name
// of their own, never as a bare "slider".

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/DraggableBottomSheet.h"
#include "nvk/SplitView.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Text.h"

namespace nvk::adjustable_control_name_tests {

// Owns the height, offset and dragging state the sheet binds to, so a case has only the label to
// choose.
struct Sheet {
    std::string label;
    ui::View body(ui::ViewContext& ctx) const {
        auto height = ctx.state(0.0);
        auto offset = ctx.state(0.0);
        auto dragging = ctx.state(false);
        return ui::View(DraggableBottomSheet{100.0, 300, 600.0, ui::Color::white, ui::Color::gray, height.binding(),
                                             offset.binding(), ui::GestureMask::all, [] {}, dragging.binding(), true,
                                             ui::Text("Bottom sheet"), label});
    }
};

// The same kind of wrapper for the split view, with a leading pane whose size is bound to state
// starting at 150.
struct Split {
    std::string label;
    ui::View body(ui::ViewContext& ctx) const {
        auto size = ctx.state(150.0);
        SplitView split{ui::Edge::leading, SplitViewSizingBehavior::exact(size.binding()), std::nullopt,
                        SplitViewVisibility::all, 80, ui::Color::red, ui::Color::blue};
        // The label is a field set after construction, as it is not among the constructor's
        // arguments.
        split.dividerAccessibilityLabel = label;
        return ui::View(std::move(split));
    }
};

// Finds the control through the accessibility tree by its ability to be adjusted, not by its role
// or label, so a wrong role or a missing name shows up as a failed comparison and not as an
// element that was not found.
TEST(AdjustableControlNameTests, EveryAdjustableControlHasAName) {
    struct Case {
        // Used only in failure messages, to tell which row failed.
        const char* what;
        ui::View view;
        ui::AccessibilityRole role;
        std::string name;
    };
    const std::vector<Case> cases{
        {"a sheet its caller named", ui::View(Sheet{"Player height"}), ui::AccessibilityRole::slider, "Player height"},
        {"a sheet nobody named", ui::View(Sheet{}), ui::AccessibilityRole::slider, "Sheet height"},
        {"a divider its caller named", ui::View(Split{"Sidebar divider"}), ui::AccessibilityRole::splitter, "Sidebar divider"},
        {"a divider nobody named", ui::View(Split{}), ui::AccessibilityRole::splitter, "Divider"},
    };
    for (const auto& c : cases) {
        // A new host for each row keeps the elements of one control out of the next row's count.
        ui::HeadlessHost host(c.view, {.size = {400, 700}, .scale = 1});
        host.update();
        std::vector<ui::AccessibilityElement> adjustable;
        for (auto& e : host.graph().accessibilityElements())
            if (e.adjust) adjustable.push_back(e);
        // Stops the test before adjustable[0] is read from an empty vector, and also fails if the
        // view has a second adjustable element.
        ASSERT_EQ(adjustable.size(), 1u) << c.what;
        EXPECT_EQ(adjustable[0].role, c.role) << c.what;
        EXPECT_EQ(adjustable[0].label, c.name) << c.what;
    }
}

}  // namespace nvk::adjustable_control_name_tests
