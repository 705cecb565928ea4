#include "nvk/InfiniteScrollRequestFooter.h"

#include "nvk/NVKProgressView.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/State.h"
#include "nvk/ui/ViewTask.h"

namespace nvk {

Async<void> InfiniteScrollRequestFooter::runTask(std::function<Async<void>()> task, ui::State<bool> isLoading) {
    isLoading.set(true);
    // A request that throws still ends the loading state; the footer has
    // no error state of its own, so the error stops here.
    try {
        if (task) co_await task();
    } catch (...) {
    }
    isLoading.set(false);
}

ui::View InfiniteScrollRequestFooter::body(ui::ViewContext& ctx) const {
    auto isLoading = ctx.state(false);
    const bool loading = isLoading.get();
    ui::View row = loading ? ui::View(NVKProgressView()) |
                                 ui::frame(ui::FlexibleFrame{.maxWidth = ui::kInfinity, .minHeight = 44})
                           : ui::Color::clear | ui::frame(ui::FrameSize{.height = 0}) | ui::listRowInsets(std::nullopt);
    auto request = task;
    return ui::ZStack(ui::Alignment::center, {row}) |
           ui::task([request, isLoading]() { return runTask(request, isLoading); }, TaskPriority::userInitiated) |
           ui::listRowSeparator(false) | ui::animation(ui::Animation::standard(), loading);
}

}  // namespace nvk
