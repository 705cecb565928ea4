/*
 * Builds a controller's view on first use, keeps the parent and child links, and shows other
 * controllers in modal windows. Each presentation is an entry in presented_, and ending one goes
 * through the window: dismissal closes it, and the close notification runs the cleanup. A
 * controller must be owned by a shared_ptr before it presents, adopts children or loads a view,
 * because these call shared_from_this.
 */
#include "nvk/NSViewController.h"

#include <algorithm>

#include "nvk/NSApplication.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"

namespace nvk {

struct NSViewController::Presented {
    std::shared_ptr<NSViewController> controller;
    std::shared_ptr<NSWindow> window;
    NotificationObservation willClose;
};

NSViewController::~NSViewController() = default;

void NSViewController::presentViewControllerAsModalWindow(const std::shared_ptr<NSViewController>& controller) {
    if (!controller || controller.get() == this) return;
    // A window of the presenter's application.
    auto presenterWindow = view_ ? view_->window() : nullptr;
    // Reads view_ directly, so presenting doesn't load the presenter's view. With no view or no
    // window the application is null, and NSWindow::make then takes the shared one.
    auto window = NSWindow::windowWithContentViewController(controller,
                                                            presenterWindow ? presenterWindow->application() : nullptr);
    window->setTitle(controller->title());
    // A modal window opens over the middle of the screen.
    window->center();
    controller->presenting_ = std::static_pointer_cast<NSViewController>(shared_from_this());
    auto entry = std::make_shared<Presented>(Presented{controller, window, {}});
    std::weak_ptr<NSViewController> weakSelf = std::static_pointer_cast<NSViewController>(shared_from_this());
    // The observer captures weak references, since a strong one would keep the entry, with its
    // controller and window, alive for as long as the observer is registered.
    std::weak_ptr<Presented> weakEntry = entry;
    auto app = window->application();
    NotificationCenter& center = app ? app->notificationCenter() : NotificationCenter::defaultCenter();
    entry->willClose = center.addObserver(std::string(NSWindow::willCloseNotification), window, [weakSelf, weakEntry](const Notification&) {
        auto presented = weakEntry.lock();
        if (!presented) return;
        // The view leaves the window now: its controller hears viewWillDisappear.
        auto keep = presented;
        keep->window->setContentViewController(nullptr);
        keep->controller->presenting_.reset();
        // The presenter may be gone by now; the window and the presented controller have been
        // detached either way.
        if (auto self = weakSelf.lock()) std::erase(self->presented_, keep);
    });
    presented_.push_back(entry);
    window->makeKeyAndOrderFront();
}

void NSViewController::dismissViewController(const std::shared_ptr<NSViewController>& controller) {
    auto it = std::find_if(presented_.begin(), presented_.end(), [&](const auto& p) { return p->controller == controller; });
    if (it == presented_.end()) return;
    // Copied out because closing the window runs the observer, which erases this entry and
    // invalidates the iterator.
    auto window = (*it)->window;
    window->close();
}

std::vector<std::shared_ptr<NSViewController>> NSViewController::presentedViewControllers() const {
    std::vector<std::shared_ptr<NSViewController>> out;
    for (const auto& p : presented_) out.push_back(p->controller);
    return out;
}

std::shared_ptr<NSView> NSViewController::view() {
    if (!view_) {
        loadView();
        // An overridden loadView may leave no view, so an empty one stands in before viewDidLoad
        // runs.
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
    // Leaving the old parent first keeps a child in one list at a time; adding the same child
    // again moves it to the end.
    child->removeFromParent();
    children_.push_back(child);
    child->parent_ = std::static_pointer_cast<NSViewController>(shared_from_this());
}

void NSViewController::removeFromParent() {
    auto parent = parent_.lock();
    if (!parent) return;
    // Holds a strong reference, as the parent's list may be the last owner.
    auto self = std::static_pointer_cast<NSViewController>(shared_from_this());
    std::erase(parent->children_, self);
    parent_.reset();
}

std::shared_ptr<NSResponder> NSViewController::nextResponder() const {
    if (auto explicitNext = explicitNextResponder()) return explicitNext;
    return view_ ? view_->superview() : nullptr;
}

}  // namespace nvk
