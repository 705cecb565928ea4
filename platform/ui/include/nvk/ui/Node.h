#pragma once
// The persistent view tree behind the value views, and the interface every
// kind of view implements. Views (View.h) are immutable descriptions; the
// graph keeps one Node per identity (structural position, type, explicit
// id) and updates it in place when a new description arrives, so view
// state survives re-evaluation. Everything here runs on the main thread.
//
// Kinds of node:
//   regular      takes part in layout and drawing (text, shapes, stacks,
//                frames, padding...);
//   transparent  exactly one child, layout passes through (custom views,
//                conditionals, id, environment writers, lifecycle actions);
//   list         its children are spliced into the parent's layout (Group,
//                ForEach);
//   empty        takes no space and draws nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "nvk/ui/Accessibility.h"
#include "nvk/ui/Alignment.h"
#include "nvk/ui/Animation.h"
#include "nvk/ui/Environment.h"
#include "nvk/ui/Geometry.h"
#include "nvk/ui/ViewId.h"

namespace nvk::ui {

class Node;
class ViewDesc;
class UpdatePass;
class LayoutPass;
class RenderContext;
class GraphCore;
class ObservationTracker;
class DisplayList;

using NodePtr = std::shared_ptr<Node>;
using DescPtr = std::shared_ptr<const ViewDesc>;

// alias: stands for another node of the tree (a resolved child shown by a
// parent that reached its content's children), which it lays out and draws.
enum class ViewKind { regular, transparent, list, empty, alias };

struct ChildEntry {
    DescPtr desc;
    EnvironmentValues env;
    std::optional<ViewId> key{};
};

struct UpdateReason {
    DescPtr oldDesc;  // null when the node is new
    EnvironmentValues oldEnv;
    bool descChanged = true;
    bool envChanged = true;
    bool invalidated = false;  // state or an observed property changed
};

class ViewDesc {
public:
    virtual ~ViewDesc();

    // Identity of the kind of view: two descriptions with different keys at
    // the same position are different views.
    virtual const void* typeKey() const = 0;
    virtual ViewKind kind() const { return ViewKind::regular; }
    // Structural equality with a description of the same typeKey; false
    // when unknown. Equal descriptions let a subtree skip re-evaluation.
    virtual bool equalTo(const ViewDesc&) const { return false; }

    // Builds or updates the node's children (UpdatePass::reconcile).
    virtual void update(Node& node, UpdatePass& pass, const UpdateReason& reason) const;
    virtual void mounted(Node&, UpdatePass&) const {}
    virtual void unmounted(Node&, UpdatePass&) const {}

    // Layout of regular nodes.
    virtual Size sizeThatFits(Node& node, ProposedViewSize proposal, LayoutPass& pass) const;
    virtual void placeChildren(Node& node, Rect bounds, ProposedViewSize proposal, LayoutPass& pass) const;
    virtual std::optional<double> explicitAlignment(Node& node, const AlignmentID& guide, Size size,
                                                    LayoutPass& pass) const;
    // Whether explicitAlignment may answer for `guide` at some size; a
    // stack asks first and measures a subview for its guide only then. A
    // view that overrides explicitAlignment overrides this with it.
    virtual bool answersAlignment(const Node& node, const AlignmentID& guide) const;
    // Traits a layout reads of a subview (priority, layout values, zIndex).
    // They pass up through modifiers with one child.
    virtual double layoutPriority(const Node& node) const;
    virtual const void* layoutValue(const Node& node, const void* key) const;
    // The node an alias stands for.
    virtual NodePtr aliasTarget(const Node&) const { return nullptr; }
    // Whether the children of a transparent node are its content's children
    // (custom views, conditionals, ids) rather than one modified child.
    virtual bool isStructural() const { return false; }
    // Whether the node shows its content's children one by one; it is
    // re-evaluated when the structure of that content changes.
    virtual bool resolvesChildren() const { return false; }
    // Whether the node is a scroll view (the `scrollView` coordinate space).
    virtual bool isScrollContainer() const { return false; }

    // Called after each layout on nodes registered with
    // GraphCore::registerLayoutObserver; actions run once all are told.
    virtual void layoutFinished(Node&, std::vector<std::function<void()>>&) const {}
    // Geometry readers are told first; when one of them is rebuilt from new
    // geometry, the others wait for the layout that follows.
    virtual bool observesGeometryFirst() const { return false; }

    // Drawing: the default draws the children in drawOrder.
    virtual void render(const Node& node, RenderContext& ctx) const;
    // The children in drawing order: the node's own list, or one built in
    // `storage` when the order differs (z-index, a chosen candidate).
    virtual const std::vector<NodePtr>& drawOrder(const Node& node, std::vector<NodePtr>& storage) const;

    // Hit testing and hover. A subtree whose node is not hit-testable is
    // skipped (opacity 0, allowsHitTesting(false)). `hitsContent` is asked
    // of each node whose frame contains the point, in its own coordinates.
    virtual bool isHitTestable(const Node&) const { return true; }
    // Whether points outside the node's frame miss its whole subtree (a
    // scroll view's content is seen only through its frame).
    virtual bool clipsHitTesting(const Node&) const { return false; }
    virtual bool hitsContent(const Node&, Point) const { return false; }
    // A drawing-only transform of the subtree, in window coordinates.
    virtual std::optional<Affine> visualTransform(const Node&) const { return std::nullopt; }

    // Accessibility: an element for this node, or none. When `combines`
    // is true the subtree's own elements are folded into it.
    virtual std::optional<AccessibilityElement> accessibilityElement(const Node&) const;
    // Applied to the elements the subtree produced (modifiers).
    virtual void applyAccessibility(const Node&, std::vector<AccessibilityElement>&) const {}

    // Animation: called on each clock tick while the node is registered
    // with GraphCore::startAnimating; false once its animations ended.
    virtual bool advanceAnimation(Node&, double /*now*/, std::uint64_t /*stamp*/) const { return false; }
    // The view is leaving: a transition in the subtree starts its removal
    // and answers how long the view stays drawn; none removes it at once.
    // Transparent nodes ask their one child.
    virtual std::optional<Animation> beginRemoval(Node& node, UpdatePass& pass) const;
};

namespace detail {
// Takes ownership of a new description. Every description shares the one
// control block of `DescPtr` (deleting through the virtual destructor), so
// a unit that makes a description compiles only its constructor, not a
// shared-pointer control block and its allocator for each type, as
// `std::make_shared` would.
DescPtr adoptDesc(const ViewDesc* desc);
template <class D, class... Args>
DescPtr makeDesc(Args&&... args) {
    return adoptDesc(new D(std::forward<Args>(args)...));
}
}  // namespace detail

// One identity in the tree. Owned by its parent (the root by the graph).
class Node : public std::enable_shared_from_this<Node> {
public:
    DescPtr desc;
    EnvironmentValues env;
    std::vector<NodePtr> children;
    std::weak_ptr<Node> parent;
    std::weak_ptr<GraphCore> graph;
    std::optional<ViewId> key{};
    int depth = 0;
    bool isMounted = false;
    bool isDirty = false;
    // Removed with a transition and still drawn; out of layout, hit testing
    // and accessibility.
    bool isRemoving = false;
    bool isAnimating = false;
    // Some ancestor shows its content's children one by one (set at mount;
    // whether a view does is a property of its type).
    bool belowResolver = false;
    // Window coordinates before visual transforms; set by layout.
    Rect frame;
    // How far the frame reaches into the unsafe area, per edge; set by layout.
    EdgeInsets safeAreaInsets;
    // The last update that changed this node or a descendant (description,
    // environment, state, children), and the last one that changed what the
    // subtree draws (that, or a frame). Sizes and recorded drawing are kept
    // while these stay.
    std::uint64_t contentStamp = 0;
    std::uint64_t drawStamp = 0;
    mutable std::shared_ptr<const DisplayList> recorded;
    mutable std::uint64_t recordedStamp = 0;

    // State of custom views, by call order of ViewContext::state.
    struct Slot {
        const void* type;
        std::shared_ptr<void> value;
    };
    std::vector<Slot> slots;
    // Environment keys the last body evaluation read.
    std::vector<std::pair<const void*, EnvironmentKeyComparator>> environmentReads;
    bool readsWholeEnvironment = false;
    std::shared_ptr<ObservationTracker> tracker;

    // Private data of the node's kind of view.
    std::shared_ptr<void> data;
    template <class T>
    T& dataAs() {
        if (!data) data = std::make_shared<T>();
        return *static_cast<T*>(data.get());
    }

    // Layout answers, kept while contentStamp stays (memoStamp is the
    // contentStamp they were made for).
    struct Memo {
        // The proposal and stack axis as plain words (LayoutPass::memoKey),
        // so that a look-up compares three integers.
        struct Key {
            std::uint64_t width, height, axis;
            friend bool operator==(const Key&, const Key&) = default;
        };
        Key key;
        Size size;
    };
    std::vector<Memo> memo;
    std::uint64_t memoStamp = ~std::uint64_t{0};
    // The slot the next answer takes once the memo is full.
    std::uint32_t memoNext = 0;
    // The children as layout sees them (LayoutPass::flatten), kept while
    // contentStamp stays: layout asks for them on every measurement.
    mutable std::vector<NodePtr> flattened;
    mutable std::uint64_t flattenedStamp = ~std::uint64_t{0};

    // Marks the node for re-evaluation on the next update. Main thread.
    void invalidate();
    // Records a change of the subtree at `stamp` on the node and its ancestors.
    void markContentChanged(std::uint64_t stamp);
    void markDrawChanged(std::uint64_t stamp);
    NodePtr firstChild() const { return children.empty() ? nullptr : children.front(); }
};

// Builds and updates the tree. Lives for one update; actions enqueued run
// after the tree is consistent, in order.
class UpdatePass {
public:
    explicit UpdatePass(GraphCore& core);

    // Matches entries to the node's current children by key, else by
    // position and type; reuses matches, mounts the rest, unmounts the
    // children left over.
    void reconcile(Node& parent, std::vector<ChildEntry> entries);
    void updateNode(Node& node, DescPtr desc, EnvironmentValues env);
    // Re-evaluates a node invalidated by state or observation.
    void reevaluate(Node& node);
    // Ends a removal transition: the child leaves its parent now.
    void finishRemoval(Node& parent, Node& child);
    void enqueue(std::function<void()> action) { actions_.push_back(std::move(action)); }
    std::vector<std::function<void()>> takeActions() { return std::exchange(actions_, {}); }
    GraphCore& core() { return core_; }
    std::uint64_t stamp() const { return stamp_; }

private:
    NodePtr mount(Node& parent, ChildEntry child);
    // The children of `parent` changed: its content and the views that show it.
    void contentChanged(Node& parent);
    void unmount(Node& node);
    GraphCore& core_;
    std::uint64_t stamp_;
    std::vector<std::function<void()>> actions_;
};

// One layout pass over the tree. Sizes are memoised per node, for the pass
// and beyond while the node's subtree does not change.
class LayoutPass {
public:
    explicit LayoutPass(unsigned generation, std::uint64_t stamp = 0) : generation_(generation), stamp_(stamp) {}

    Size measure(Node& node, ProposedViewSize proposal, std::optional<Axis> stackAxis = std::nullopt);
    // Places a node in `bounds`, the size it answered for `proposal`.
    // Containers place in left-to-right terms; a child placed by a
    // container whose layout direction is right to left is mirrored
    // within the container's frame, so the mirroring of nested containers
    // composes.
    void place(Node& node, Rect bounds, ProposedViewSize proposal);
    // The regular nodes that the node's children stand for, in order; kept
    // on the node until its subtree changes.
    static const std::vector<NodePtr>& flatten(const Node& node);
    static void flattenInto(const NodePtr& node, std::vector<NodePtr>& out);
    // The regular nodes one child stands for, without copying where they
    // are the child itself or its kept flattening; `storage` holds them
    // otherwise (an alias).
    static std::span<const NodePtr> flattenChild(const NodePtr& node, std::vector<NodePtr>& storage);
    std::optional<double> explicitAlignment(Node& node, const AlignmentID& guide, Size size);
    // The stack axis of the layout measuring the current node, if any.
    std::optional<Axis> stackAxis() const { return axis_; }
    unsigned generation() const { return generation_; }

    // The safe area while placing: the rectangle content keeps to, and the
    // one content that ignores the safe area may extend to.
    struct SafeArea {
        Rect safe;
        Rect full;
    };
    const SafeArea& safeArea() const { return safeArea_; }
    void setSafeArea(SafeArea area) { safeArea_ = area; }
    // Sizes computed rather than taken from the memo (for measurements).
    std::uint64_t measurements() const { return measurements_; }
    // Told of each node whose frame changes, with the old frame, before
    // the new one is set.
    void setFrameChangeHandler(std::function<void(Node&, const Rect&, const Rect&)> handler) {
        frameChanged_ = std::move(handler);
    }

private:
    unsigned generation_;
    std::uint64_t stamp_;
    std::optional<Axis> axis_{};
    // The node placing its children and whether it mirrors them.
    const Node* container_ = nullptr;
    bool mirrors_ = false;
    SafeArea safeArea_{Rect(-1e9, -1e9, 2e9, 2e9), Rect(-1e9, -1e9, 2e9, 2e9)};
    std::uint64_t measurements_ = 0;
    std::function<void(Node&, const Rect&, const Rect&)> frameChanged_;
};

}  // namespace nvk::ui
