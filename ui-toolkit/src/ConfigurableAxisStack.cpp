/*
 * Lays the content out in a vertical or horizontal stack picked at run time, each taking the
 * alignment for its cross axis.
 */
#include "nvk/ConfigurableAxisStack.h"

namespace nvk {

ui::View ConfigurableAxisStack::body() const {
    std::shared_ptr<const ui::Layout> layout;
    if (axis.kind == ConfigurableAxis::Kind::vertical)
        layout = std::make_shared<ui::VStackLayout>(axis.horizontalAlignment, spacing);
    else
        layout = std::make_shared<ui::HStackLayout>(axis.verticalAlignment, spacing);
    return ui::AnyLayout(std::move(layout), {content});
}

}  // namespace nvk
