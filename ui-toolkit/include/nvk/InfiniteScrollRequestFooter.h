#pragma once
// The last row of a list that asks for more content: each time the row
// comes on screen it runs the caller's request, showing a small progress
// row (full width, at least 44 points) while the request runs and a
// zero-height row otherwise. A row that stays on screen asks once; one
// scrolled out and back in asks again. The row has no separator.
//
//   List(ListSection{.rows = rows(views)}) with the footer as the last row:
//   InfiniteScrollRequestFooter{[model]() -> Async<void> { co_await model->loadNextPage(); }}
//
// Leaving the screen cancels the request's task; the row returns to idle
// when the request returns, however it ended. Main thread only.

#include <functional>

#include "nvk/Async.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

struct InfiniteScrollRequestFooter {
    std::function<Async<void>()> task;

    // Sets `isLoading` for as long as `task` runs.
    static Async<void> runTask(std::function<Async<void>()> task, ui::State<bool> isLoading);
    ui::View body(ui::ViewContext& ctx) const;
};

}  // namespace nvk
