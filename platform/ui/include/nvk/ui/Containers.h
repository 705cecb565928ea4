#pragma once
// Structural views: groups, keyed lists, conditionals and explicit ids.

#include <functional>
#include <optional>
#include <vector>

#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui {

inline View EmptyView() { return View(); }

// Several views that stand in their parent's place (spliced into stacks).
View Group(std::vector<View> children);

// One view per element, identified by `id(element)`: reordering the data
// moves the views (and their state) instead of rebuilding them.
template <class Range, class IdOf, class Content>
View ForEach(const Range& data, IdOf idOf, Content content);
View keyedGroup(std::vector<std::pair<ViewId, View>> children);

// The two-branch conditional: a change of branch replaces the subtree and
// drops the state inside it.
View If(bool condition, View then, View otherwise = View());
template <class F>
    requires std::is_invocable_r_v<View, F>
View If(bool condition, F then) {
    return condition ? If(true, View(then()), View()) : If(false, View(), View());
}

// An explicit identity: a new value is a new view (its state starts afresh).
View identified(View content, ViewId id);
inline auto id(ViewId value) {
    return decorator([value = std::move(value)](View content) { return identified(std::move(content), value); });
}

template <class Range, class IdOf, class Content>
View ForEach(const Range& data, IdOf idOf, Content content) {
    std::vector<std::pair<ViewId, View>> children;
    for (const auto& element : data) children.emplace_back(ViewId(idOf(element)), View(content(element)));
    return keyedGroup(std::move(children));
}

}  // namespace nvk::ui
