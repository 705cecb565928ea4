/*
 * Gives each child of a view its own transition, chosen by a caller's function from the child's
 * index and the whole child list. The tree hands its children to the layout, which wraps them in
 * rows keyed by child id.
 */
#include "nvk/StaggeredTransition.h"

#include "nvk/LazyView.h"

namespace nvk {

ui::View StaggeredTransitionLayout::isolatedBody(const VariadicChildren& children) const {
    ForEachWithIndex<VariadicChildren, ui::ViewId> rows{
        children,
        [visible = visible_, transition = transition_, children](std::size_t i, const ui::Subview& child) {
            // Asked for every child on every evaluation, shown or not.
            ui::AnyTransition t = transition ? transition(StaggeredTransitionContext{children, i})
                                             : ui::AnyTransition::identity();
            // The row itself remains under the child's id; only its content comes and goes, which
            // gives the transition something to animate.
            if (!visible) return ui::View();
            return child.view | ui::transition(std::move(t));
        },
        [](const ForEachWithIndex<VariadicChildren, ui::ViewId>::Record& r) { return r.element.id; }};
    return ui::View(std::move(rows));
}

ui::View StaggeredTransition::body() const {
    return VariadicTree(std::make_shared<StaggeredTransitionLayout>(visible, transition), content);
}

}  // namespace nvk
