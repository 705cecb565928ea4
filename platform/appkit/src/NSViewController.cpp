#include "nvk/NSViewController.h"

#include <algorithm>

namespace nvk {

NSViewController::~NSViewController() = default;

std::shared_ptr<NSView> NSViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(NSView::make());
        viewDidLoad();
    }
    return view_;
}

void NSViewController::setView(const std::shared_ptr<NSView>& view) {
    if (view_) view_->controller_.reset();
    view_ = view;
    if (view_) view_->controller_ = std::static_pointer_cast<NSViewController>(shared_from_this());
}

void NSViewController::loadView() { setView(NSView::make()); }

void NSViewController::addChild(const std::shared_ptr<NSViewController>& child) {
    if (!child || child.get() == this) return;
    child->removeFromParent();
    children_.push_back(child);
    child->parent_ = std::static_pointer_cast<NSViewController>(shared_from_this());
}

void NSViewController::removeFromParent() {
    auto parent = parent_.lock();
    if (!parent) return;
    auto self = std::static_pointer_cast<NSViewController>(shared_from_this());
    std::erase(parent->children_, self);
    parent_.reset();
}

std::shared_ptr<NSResponder> NSViewController::nextResponder() const {
    if (auto explicitNext = explicitNextResponder()) return explicitNext;
    return view_ ? view_->superview() : nullptr;
}

}  // namespace nvk
