/*
 * Small view builders that scroll content only when it does not fit, hold room for a number of
 * text lines, or insert a view with a transition.
 */
#include "nvk/FitOrScroll.h"

#include <string>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewThatFits.h"

namespace nvk {

ui::View scrollIfNeeded(ui::View content, ui::Axis axis, bool showsIndicators) {
    ui::ScrollAxes axes = axis == ui::Axis::horizontal ? ui::ScrollAxes::horizontalOnly() : ui::ScrollAxes::verticalOnly();
    // The plain content comes first so that it is preferred whenever it fits along the axis.
    return ui::ViewThatFits(axes, {content, ui::ScrollView(axes, content, showsIndicators)});
}

ui::View reservingLines(ui::View content, int lines, ui::Alignment alignment) {
    // Three lines need two line feeds; counts of one or less, negatives included, need none.
    std::string feeds(lines > 1 ? static_cast<std::size_t>(lines - 1) : 0, '\n');
    ui::View placeholder = ui::Text(feeds) | ui::accessibilityHidden(true) | ui::hidden();
    return ui::ZStack(alignment, {std::move(content), std::move(placeholder)});
}

ui::View insertedWithTransition(ui::View content, ui::AnyTransition transition, bool inserted) {
    if (!inserted) return ui::View();
    return std::move(content) | ui::transition(std::move(transition));
}

}  // namespace nvk
