#pragma once
// Re-evaluates one view on behalf of a change source outside the view layer
// (a settings store, a service) that reports on whichever thread made the
// change. Called on the main thread it invalidates the view at once, as a
// state write does; called on another thread it hands the invalidation to
// the main executor. Ignored once the view has left the tree. Copies are
// cheap and may be kept and called on any thread.

#include <memory>
#include <utility>

namespace nvk::ui {

class Node;

class ViewInvalidator {
public:
    explicit ViewInvalidator(std::weak_ptr<Node> node) : node_(std::move(node)) {}

    void operator()() const;

private:
    std::weak_ptr<Node> node_;
};

}  // namespace nvk::ui
