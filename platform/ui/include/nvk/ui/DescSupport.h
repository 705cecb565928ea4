#pragma once
// Building blocks for view descriptions (built-in and other modules' own
// primitives): single-child modifiers, transparent and pass-through nodes.

#include <functional>
#include <typeinfo>

#include "nvk/ui/Layout.h"
#include "nvk/ui/Node.h"
#include "nvk/ui/RenderContext.h"
#include "nvk/ui/View.h"

namespace nvk::ui::detail {

inline bool sameDesc(const DescPtr& a, const DescPtr& b) {
    return a == b || (a->typeKey() == b->typeKey() && a->equalTo(*b));
}

inline std::vector<NodePtr> flattenOne(const NodePtr& node) {
    std::vector<NodePtr> out;
    if (node) LayoutPass::flattenInto(node, out);
    return out;
}

// A modifier with one child view.
class SingleChildDesc : public ViewDesc {
public:
    explicit SingleChildDesc(View child) : child_(std::move(child)) {}
    const void* typeKey() const override { return &typeid(*this); }
    void update(Node& node, UpdatePass& pass, const UpdateReason&) const override {
        std::vector<ChildEntry> entries;
        entries.push_back(ChildEntry{child_.desc(), childEnvironment(node), std::nullopt});
        pass.reconcile(node, std::move(entries));
    }
    virtual EnvironmentValues childEnvironment(const Node& node) const { return node.env; }
    // Equal parameters; the child is compared by equalTo.
    virtual bool sameParameters(const ViewDesc&) const { return false; }
    bool equalTo(const ViewDesc& other) const override {
        return sameParameters(other) && sameDesc(child_.desc(), static_cast<const SingleChildDesc&>(other).child_.desc());
    }
    const View& child() const { return child_; }

protected:
    View child_;
};

// Takes no part in layout: its child stands in its place.
class TransparentDesc : public SingleChildDesc {
public:
    using SingleChildDesc::SingleChildDesc;
    ViewKind kind() const override { return ViewKind::transparent; }
};

// Lays its child out in its own frame, unchanged.
class PassThroughDesc : public SingleChildDesc {
public:
    using SingleChildDesc::SingleChildDesc;
    Size sizeThatFits(Node& node, ProposedViewSize p, LayoutPass& pass) const override {
        return measureNodes(LayoutPass::flatten(node), p, pass);
    }
    void placeChildren(Node& node, Rect bounds, ProposedViewSize p, LayoutPass& pass) const override {
        placeNodes(LayoutPass::flatten(node), bounds, p, pass);
    }
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& id, Size size,
                                            LayoutPass& pass) const override {
        const auto& nodes = LayoutPass::flatten(node);
        if (nodes.size() != 1) return std::nullopt;
        return pass.explicitAlignment(*nodes.front(), id, size);
    }
    bool answersAlignment(const Node& node, const AlignmentID& id) const override {
        const auto& nodes = LayoutPass::flatten(node);
        return nodes.size() == 1 && nodes.front()->desc->answersAlignment(*nodes.front(), id);
    }
};

}  // namespace nvk::ui::detail
