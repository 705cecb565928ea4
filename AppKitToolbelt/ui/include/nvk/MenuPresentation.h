#pragma once
// The anchored menu: pops a native menu up over a view at a point while a
// Boolean binding is true, and writes false back when the menu closes.
//
//   Text("Row") | menu(isPresented, {40, 12}, {ClosureMenuItem::make("Copy", "c", {}, true, copy)})
//
// The point is in the view's own coordinates with the origin at its
// bottom-left (the menu opens with its top-left corner there). An
// invisible AppKit view laid over the content anchors the menu and lets
// every click through to the content. Setting the binding true opens the
// menu once; false while it is open cancels it; any close (an item chosen,
// a click outside, Escape, a cancel) sets it false on a later main-executor
// turn. Opening and cancelling also run on a later turn, never inside the
// view update. Main thread only.

#include "nvk/NSMenu.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

#include <memory>
#include <vector>

namespace nvk {

ui::View withMenu(ui::View content, ui::Binding<bool> isPresented, Point location,
                  std::vector<std::shared_ptr<NSMenuItem>> items);

inline auto menu(ui::Binding<bool> isPresented, Point location, std::vector<std::shared_ptr<NSMenuItem>> items) {
    return ui::decorator([isPresented, location, items = std::move(items)](ui::View content) {
        return withMenu(std::move(content), isPresented, location, items);
    });
}

}  // namespace nvk
