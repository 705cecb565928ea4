#pragma once
// A draggable bottom sheet of heights (minHeight), 300 (ideal) and 600 that
// fills what it is given, its bindings kept in a probe the tests read;
// shared by the headless and the real-window tests.

#include <memory>
#include <optional>

#include "nvk/DraggableBottomSheet.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace nvk::test {

struct BottomSheetProbe {
    std::optional<ui::Binding<double>> height;
    std::optional<ui::Binding<double>> offset;
    std::optional<ui::Binding<bool>> dragging;
    int dismissed = 0;
};

struct BottomSheetScreen {
    std::shared_ptr<BottomSheetProbe> probe;
    std::optional<double> minHeight;
    ui::View body(ui::ViewContext& ctx) const {
        auto height = ctx.state(0.0);
        auto offset = ctx.state(0.0);
        auto dragging = ctx.state(false);
        probe->height = height.binding();
        probe->offset = offset.binding();
        probe->dragging = dragging.binding();
        auto p = probe;
        return ui::View(DraggableBottomSheet{minHeight, 300, 600.0, ui::Color::rgb(0.9, 0.8, 0.3), ui::Color::gray,
                                             height.binding(), offset.binding(), ui::GestureMask::all, [p] { ++p->dismissed; },
                                             dragging.binding(), true, ui::Text("Sheet"), "Sheet height"});
    }
};

}  // namespace nvk::test
