/*
 * Hands a transform the individual children that a piece of content resolves to, and shows what
 * the transform returns in the content's place. On update, SubviewsDesc brings the content's node
 * up to date, walks it with collectChildren, wraps each child found in a ChildAliasDesc and
 * reconciles the transform's output as a second child node. The content's nodes stay in their own
 * subtree and the output reaches them through the aliases. The content has to be current before
 * the walk, because the walk reads nodes, not views.
 */
#include "nvk/ui/Subviews.h"

#include <utility>

#include "nvk/ui/Node.h"

namespace nvk::ui {

namespace {

// A child's identity: the explicit ids and positions on the way from the
// content down to it.
struct SubviewPath {
    std::vector<ViewId> parts;
    bool operator==(const SubviewPath&) const = default;
};

}  // namespace
}  // namespace nvk::ui

template <>
struct std::hash<nvk::ui::SubviewPath> {
    std::size_t operator()(const nvk::ui::SubviewPath& p) const noexcept {
        // Multiplying between parts makes their order count, so the paths 0, 1 and 1, 0 hash
        // differently in general. An empty path hashes to the seed.
        std::size_t h = 0x9e3779b97f4a7c15ULL;
        for (const auto& part : p.parts) h = (h ^ part.hash()) * 0x100000001b3ULL;
        return h;
    }
};

namespace nvk::ui {

namespace {

// A resolved child shown by the transform's output: lays out and draws the
// content's own node.
class ChildAliasDesc final : public ViewDesc {
public:
    explicit ChildAliasDesc(NodePtr target) : target_(std::move(target)) {}
    const void* typeKey() const override {
        static const char key = 0;
        return &key;
    }
    ViewKind kind() const override { return ViewKind::alias; }
    bool equalTo(const ViewDesc& o) const override { return static_cast<const ChildAliasDesc&>(o).target_ == target_; }
    // An unmounted target gives null here and nothing in drawOrder, so an output that still names
    // a removed child shows nothing for it.
    NodePtr aliasTarget(const Node&) const override { return target_->isMounted ? target_ : nullptr; }
    const std::vector<NodePtr>& drawOrder(const Node&, std::vector<NodePtr>& storage) const override {
        if (target_->isMounted) storage.push_back(target_);
        return storage;
    }

private:
    NodePtr target_;
};

struct ResolvedChild {
    NodePtr node;
    SubviewPath path;
};

void collectChildren(const NodePtr& node, SubviewPath& path, std::vector<ResolvedChild>& out);

class SubviewsDesc final : public ViewDesc {
public:
    SubviewsDesc(View content, SubviewsTransform transform, bool subviewForm)
        : content_(std::move(content)), transform_(std::move(transform)), subviewForm_(subviewForm) {}
    const void* typeKey() const override {
        // The address of a static serves as the type's identity. The two forms have separate keys,
        // so a node made for one is not taken for the other.
        static const char subviewKey = 0;
        static const char treeKey = 0;
        return subviewForm_ ? &subviewKey : &treeKey;
    }
    // Lays out and draws the output, which stands in the parent's place.
    ViewKind kind() const override { return ViewKind::alias; }
    bool resolvesChildren() const override { return true; }
    NodePtr aliasTarget(const Node& node) const override {
        // Child 0 is the content and child 1 the output. With the content alone there is nothing
        // to show yet.
        return node.children.size() == 2 ? node.children[1] : nullptr;
    }
    const std::vector<NodePtr>& drawOrder(const Node& node, std::vector<NodePtr>& storage) const override {
        if (node.children.size() == 2) storage.push_back(node.children[1]);
        return storage;
    }

    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        // Content of an unchanged type is updated in place, which leaves the old output node at
        // index 1 for the second reconcile to match. The other branch passes a list without the
        // output, so it serves the first update and a change of content type.
        if (node.children.size() == 2 && node.children[0]->desc->typeKey() == content_.desc()->typeKey()) {
            pass.updateNode(*node.children[0], content_.desc(), node.env);
        } else {
            std::vector<ChildEntry> entries;
            entries.push_back(ChildEntry{content_.desc(), node.env, std::nullopt});
            pass.reconcile(node, std::move(entries));
        }
        std::vector<ResolvedChild> resolved;
        SubviewPath path;
        collectChildren(node.children[0], path, resolved);
        SubviewsCollection children;
        children.reserve(resolved.size());
        for (auto& r : resolved)
            children.push_back(Subview{ViewId(std::move(r.path)), View(detail::makeDesc<ChildAliasDesc>(r.node))});
        View output = transform_(children);
        std::vector<ChildEntry> entries;
        // The content must stay first: aliasTarget, drawOrder and the next update find the two
        // children by index.
        entries.push_back(ChildEntry{content_.desc(), node.env, std::nullopt});
        entries.push_back(ChildEntry{output.desc(), node.env, std::nullopt});
        pass.reconcile(node, std::move(entries));
        // Changes of the content made just now are resolved already.
        node.isDirty = false;
    }

private:
    View content_;
    SubviewsTransform transform_;
    bool subviewForm_;
};

// Appends the children below node to out in order, each with a copy of the path that led to it.
// The path is shared by the whole walk, so each call removes what it pushed before returning.
void collectChildren(const NodePtr& node, SubviewPath& path, std::vector<ResolvedChild>& out) {
    const ViewDesc& d = *node->desc;
    bool pushed = false;
    if (node->key) {
        path.parts.push_back(*node->key);
        pushed = true;
    }
    switch (d.kind()) {
    case ViewKind::empty: break;
    case ViewKind::list:
        for (std::size_t i = 0; i < node->children.size(); ++i) {
            const auto& c = node->children[i];
            // A keyed child pushes its key itself, so its identity does not depend on its
            // position. A list of an unkeyed child and one keyed a gives the paths 0 and a; an
            // unkeyed list of two in first place gives 0, 0 and 0, 1.
            if (!c->key) path.parts.emplace_back(i);
            collectChildren(c, path, out);
            if (!c->key) path.parts.pop_back();
        }
        break;
    case ViewKind::alias:
        // An alias made by an enclosing transform already stands for one resolved child, so it is
        // taken whole. Following it would split that child up again.
        if (dynamic_cast<const ChildAliasDesc*>(&d)) {
            out.push_back({node, path});
        } else if (auto t = d.aliasTarget(*node)) {
            collectChildren(t, path, out);
        }
        break;
    case ViewKind::transparent:
        // A structural wrapper is looked through and adds nothing to the path; another transparent
        // view counts as one child.
        if (d.isStructural()) {
            for (const auto& c : node->children) collectChildren(c, path, out);
            break;
        }
        out.push_back({node, path});
        break;
    case ViewKind::regular: out.push_back({node, path}); break;
    }
    if (pushed) path.parts.pop_back();
}

}  // namespace

View Group(SubviewsOf content, SubviewsTransform transform) {
    return View(detail::makeDesc<SubviewsDesc>(std::move(content.content), std::move(transform), true));
}

View variadicTree(View content, SubviewsTransform root) {
    return View(detail::makeDesc<SubviewsDesc>(std::move(content), std::move(root), false));
}

}  // namespace nvk::ui
