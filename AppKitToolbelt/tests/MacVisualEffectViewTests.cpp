/*
 * Checks that a declarative description of a visual effect view creates a real view and keeps it
 * up to date. The graph builds the view on update, sizes it on layout, and a hit test finds the
 * node that holds it. Replacing the root by a description of the same type must change the
 * existing view, not make a new one.
 */
#include "nvk/MacVisualEffectView.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/ViewGraph.h"

#include <gtest/gtest.h>

using namespace nvk;

namespace mac_visual_effect_view_tests {

TEST(MacVisualEffectView, MakesADefaultViewThenAppliesTheThreeFieldsOnEveryUpdate) {
    using V = NSVisualEffectView;
    MacVisualEffectView value{V::Material::sidebar, V::BlendingMode::withinWindow, V::State::active};
    ui::ViewGraph graph(value.view());
    graph.update();
    // Layout has to come before the hit test, which needs frames to find the node under the point.
    graph.layout({120, 80});
    auto node = graph.hitTest({10, 10});
    ASSERT_TRUE(node);
    auto view = std::dynamic_pointer_cast<V>(node->dataAs<ui::RepresentableDescBase::Data>().view);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->material(), V::Material::sidebar);
    EXPECT_EQ(view->blendingMode(), V::BlendingMode::withinWindow);
    EXPECT_EQ(view->state(), V::State::active);
    EXPECT_EQ(view->frame(), (Rect{0, 0, 120, 80}));

    graph.setRoot(MacVisualEffectView{V::Material::menu, V::BlendingMode::behindWindow, V::State::inactive}.view());
    graph.update();
    auto same = std::dynamic_pointer_cast<V>(graph.hitTest({10, 10})->dataAs<ui::RepresentableDescBase::Data>().view);
    // Pointer equality shows that the view was reused, so the checks below read new values from
    // the old object.
    EXPECT_EQ(same, view);
    EXPECT_EQ(view->material(), V::Material::menu);
    EXPECT_EQ(view->blendingMode(), V::BlendingMode::behindWindow);
    EXPECT_EQ(view->state(), V::State::inactive);
}

}  // namespace mac_visual_effect_view_tests
