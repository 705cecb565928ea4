#pragma once
// Fit-or-scroll, reserved lines and conditional transition.

#include "nvk/ui/Alignment.h"
#include "nvk/ui/Animatable.h"
#include "nvk/ui/View.h"

namespace nvk {

// The view as it is when its ideal size fits the space along `axis`, else
// the view in a scroll view along that axis.
ui::View scrollIfNeeded(ui::View content, ui::Axis axis, bool showsIndicators = true);
inline auto scrollIfNeeded(ui::Axis axis, bool showsIndicators = true) {
    return ui::decorator([=](ui::View c) { return scrollIfNeeded(std::move(c), axis, showsIndicators); });
}

// At least as tall as `lines` lines of the current font: a hidden
// placeholder of lines − 1 line feeds under the view (none for 1 or less).
ui::View reservingLines(ui::View content, int lines, ui::Alignment alignment = ui::Alignment::center);
inline auto reservingLines(int lines, ui::Alignment alignment = ui::Alignment::center) {
    return ui::decorator([=](ui::View c) { return reservingLines(std::move(c), lines, alignment); });
}

// The view with the transition while `inserted` holds, else no view.
ui::View insertedWithTransition(ui::View content, ui::AnyTransition transition, bool inserted);
inline auto insertedWithTransition(ui::AnyTransition transition, bool inserted) {
    return ui::decorator([=](ui::View c) { return insertedWithTransition(std::move(c), transition, inserted); });
}

}  // namespace nvk
