#pragma once
// Access to the children of content, and the containers built on it.
//
// `Variadic(input, provider)` hands the resolved children of `input` to
// `provider` and splices what it returns into the enclosing container as
// separate children. A `VariadicMultiViewRoot` turns the children of its
// content into views on the main thread (`isolatedBody`); `VariadicTree`
// shows content through one. The children are in declaration order, each
// usable as a view and with a stable identifier (nvk::ui::Subviews.h).
//
// Containers: `ChildrenCountReader` (children and their number),
// `EmptyConditionalContent` (one view for no children, another built from
// them otherwise), `Reversed` (children in reverse order when enabled,
// each keeping its identity, so toggling moves the existing views),
// `Divided` (a divider after every child but the last) and `Spaced` (a
// fixed vertical gap after every child but the last). Divided and Spaced
// use the subview form from 15.0 on and the variadic tree before; both give
// the same children.

#include <cstddef>
#include <functional>
#include <memory>

#include "nvk/ui/Containers.h"
#include "nvk/ui/Subviews.h"

namespace nvk {

using VariadicChildren = ui::SubviewsCollection;

ui::View Variadic(ui::View input, std::function<ui::View(const VariadicChildren&)> outputProvider);

class VariadicMultiViewRoot {
public:
    virtual ~VariadicMultiViewRoot() = default;
    virtual ui::View isolatedBody(const VariadicChildren& children) const = 0;
    // Main thread only, where the view graph calls it.
    ui::View body(const VariadicChildren& children) const;
};

ui::View VariadicTree(std::shared_ptr<const VariadicMultiViewRoot> root, ui::View content);

ui::View ChildrenCountReader(ui::View content,
                             std::function<ui::View(const VariadicChildren&, std::size_t count)> withChildrenCount);
ui::View EmptyConditionalContent(ui::View content, std::function<ui::View(const VariadicChildren&)> nonEmpty,
                                 ui::View empty);

struct Reversed {
    bool enabled;
    ui::View content;
    ui::View body() const;
};
inline auto reversed(bool enabled) {
    return ui::decorator([enabled](ui::View v) { return ui::View(Reversed{enabled, std::move(v)}); });
}

struct Divided {
    ui::View content;
    ui::View divider;
    ui::View body() const;
};

struct Spaced {
    double spacing;
    ui::View content;
    ui::View body() const;
};

}  // namespace nvk
