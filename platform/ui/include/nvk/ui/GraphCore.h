#pragma once
// State shared by the nodes of one view graph: what needs updating, layout
// observers and work counters. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "nvk/ui/Animation.h"
#include "nvk/ui/Node.h"

namespace nvk::ui {

// State shared by the nodes of one graph (they hold it weakly).
class GraphCore {
public:
    void markDirty(Node& node);
    void registerLayoutObserver(const NodePtr& node) { layoutObservers.push_back(node); }

    std::vector<std::weak_ptr<Node>> dirty;
    std::vector<std::weak_ptr<Node>> layoutObservers;
    std::function<void()> onNeedsUpdate;
    bool updateRequested = false;
    std::uint64_t bodyEvaluations = 0;
    unsigned layoutGeneration = 0;
    bool needsLayout = true;
    // Set by a geometry reader that will be rebuilt after this layout.
    bool geometryPending = false;
    // Stamps of updates and layouts (Node::contentStamp, drawStamp).
    std::uint64_t stamp = 0;
    // Work counters for measurements: sizes computed by layouts, and
    // nodes whose drawing was recorded afresh.
    std::uint64_t sizesComputed = 0;
    std::uint64_t nodesRecorded = 0;

    // Animation. The host's clock in seconds (the frame clock in a window,
    // a virtual clock in tests); the transaction in effect while an update
    // runs (descriptions change it for their subtree and restore it); the
    // one captured when views were invalidated inside withTransaction.
    double animationTime = 0;
    Transaction transaction;
    std::optional<Transaction> pendingTransaction;
    // Outer transactions of scoped animations (animation(_:body:)), which
    // the scoped content gets back.
    std::vector<Transaction> scopeStack;
    // The animation the current transaction gives changes, if any.
    std::optional<Animation> activeAnimation() const {
        if (animationsDisabledByBuild()) return std::nullopt;
        return transaction.animation;
    }
    // Nodes whose drawing moves with the clock (ViewDesc::advanceAnimation).
    std::vector<std::weak_ptr<Node>> animating;
    void startAnimating(Node& node);
    // Subtrees updated under an animating transaction; frames that change in
    // them at the next layout move under it. The root's entry is the
    // update's own transaction.
    std::vector<std::pair<std::weak_ptr<Node>, Animation>> animatedScopes;
    std::optional<Animation> updateAnimation;
    struct FrameAnimation {
        std::weak_ptr<Node> node;
        Rect from;
        Rect to;
        Animation animation;
        double start;
    };
    std::vector<FrameAnimation> frameAnimations;
    // Views removed with a transition, drawn until it ends.
    struct Removal {
        std::weak_ptr<Node> node;
        Animation animation;
        double start;
    };
    std::vector<Removal> removals;
    // The view with keyboard focus.
    std::weak_ptr<Node> focused;
    // Whether focus came from the keyboard (or the program): only then is
    // the focus ring drawn, as a click on a control focuses it quietly.
    bool focusVisible = true;
    // Whether the keyboard moved focus last (Tab): then the ring shows even
    // where focus effects are off, as a keyboard user must see where keys
    // act; the program's focus there stays quiet.
    bool focusMovedByKeyboard = false;
};

}  // namespace nvk::ui
