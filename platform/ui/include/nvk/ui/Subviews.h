#pragma once
// Reaching the children of a piece of content one by one.
//
// The content is resolved into an ordered list of children as a container
// would see them: groups and ForEach contribute each of their views, custom
// views and conditionals what their body or branch contributes, an empty
// view or a false `If` nothing. Each child has an identity that is stable
// while the content keeps its structure (explicit ids and ForEach keys,
// else positions) and is usable as a view: showing it shows the content's
// own node, with its state, wherever the transform puts it. Whatever the
// transform returns is spliced into the enclosing container as separate
// children, as if written there.
//
//   Group(SubviewsOf{content}, [](const SubviewsCollection& subviews) {
//       std::vector<std::pair<ViewId, View>> out;
//       for (const auto& s : subviews) out.emplace_back(s.id, s.view | padding(4));
//       return keyedGroup(std::move(out));
//   });
//
// A child shown twice is drawn twice at its last placement; one left out
// is neither laid out nor drawn. Modifiers put on a child apply around it;
// environment values set there do not reach inside it, as it keeps the
// environment of its place in the content.

#include <functional>
#include <vector>

#include "nvk/ui/View.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui {

struct Subview {
    ViewId id;
    View view;
};
using SubviewsCollection = std::vector<Subview>;
using SubviewsTransform = std::function<View(const SubviewsCollection&)>;

struct SubviewsOf {
    View content;
};

// The subview form of a group (the newer platform API).
View Group(SubviewsOf content, SubviewsTransform transform);
// The same model as a tree of a root and content (the older variadic-view
// machinery). A different kind of view from the subview form, so a switch
// between the two replaces the subtree.
View variadicTree(View content, SubviewsTransform root);

}  // namespace nvk::ui
