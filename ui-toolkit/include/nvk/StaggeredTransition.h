#pragma once
// Children that enter and leave with transitions computed from their
// position: `StaggeredTransition` shows the children of its content while
// `visible` holds, each with the transition the caller's function returns
// for it (timing comes from those transitions, typically a delay growing
// with the index); `anyTransition` applies a transition to a view.

#include <cstddef>
#include <functional>
#include <memory>

#include "nvk/VariadicView+Extensions.h"
#include "nvk/ui/Animatable.h"

namespace nvk {

struct StaggeredTransitionContext {
    VariadicChildren children;
    std::size_t index = 0;
    // Counted from the end: the last child has 0.
    std::size_t reversedIndex() const {
        return children.size() > index + 1 ? children.size() - 1 - index : 0;
    }
    const ui::Subview& child() const { return children.at(index); }
};

using StaggeredTransitionFunction = std::function<ui::AnyTransition(const StaggeredTransitionContext&)>;

class StaggeredTransitionLayout final : public VariadicMultiViewRoot {
public:
    StaggeredTransitionLayout(bool visible, StaggeredTransitionFunction transition)
        : visible_(visible), transition_(std::move(transition)) {}
    ui::View isolatedBody(const VariadicChildren& children) const override;

private:
    bool visible_;
    StaggeredTransitionFunction transition_;
};

struct StaggeredTransition {
    bool visible;
    StaggeredTransitionFunction transition;
    ui::View content;

    StaggeredTransition(bool visible_, StaggeredTransitionFunction transition_, ui::View content_)
        : visible(visible_), transition(std::move(transition_)), content(std::move(content_)) {}
    template <class Builder>
        requires std::invocable<Builder>
    StaggeredTransition(bool visible_, StaggeredTransitionFunction transition_, Builder content_)
        : StaggeredTransition(visible_, std::move(transition_), ui::View(content_())) {}

    ui::View body() const;
};

inline auto anyTransition(ui::AnyTransition t) { return ui::transition(std::move(t)); }

}  // namespace nvk
