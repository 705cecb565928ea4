#pragma once
// A view controller: owns a view (made by loadView on first use), a list
// of child controllers, and hears of its view's appearance in a window and
// of its layout passes. Main thread only.

#include "nvk/NSView.h"

#include <memory>
#include <string>
#include <vector>

namespace nvk {

class NSViewController : public NSResponder {
public:
    NSViewController() = default;
    ~NSViewController() override;

    // Loads the view on first use.
    std::shared_ptr<NSView> view();
    // Every assignment of the view comes through here, loadView's included,
    // so a subclass that adapts the views it shows overrides this.
    virtual void setView(const std::shared_ptr<NSView>& view);
    bool isViewLoaded() const { return view_ != nullptr; }
    // Makes the view; the default is an empty NSView.
    virtual void loadView();
    virtual void viewDidLoad() {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    const std::vector<std::shared_ptr<NSViewController>>& children() const { return children_; }
    void addChild(const std::shared_ptr<NSViewController>& child);
    void removeFromParent();
    std::shared_ptr<NSViewController> parent() const { return parent_.lock(); }

    // Called as the view enters or leaves a window.
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    // Called around each layout of the view.
    virtual void viewWillLayout() {}
    virtual void viewDidLayout() {}
    virtual void updateViewConstraints() {}

    // Shows controller's view in a window of its own (titled with the
    // controller's title), ordered front: a window model that a window host
    // puts on screen when given it. The window's close, by the user or by
    // dismissViewController, takes the view out of it first, so the
    // controller hears viewWillDisappear before either returns.
    void presentViewControllerAsModalWindow(const std::shared_ptr<NSViewController>& controller);
    // Closes the window of a controller this one presented; nothing for
    // another controller.
    void dismissViewController(const std::shared_ptr<NSViewController>& controller);
    std::vector<std::shared_ptr<NSViewController>> presentedViewControllers() const;
    std::shared_ptr<NSViewController> presentingViewController() const { return presenting_.lock(); }

    // The view's superview: the chain goes on from where the view sits.
    std::shared_ptr<NSResponder> nextResponder() const override;

private:
    friend class NSView;
    std::shared_ptr<NSView> view_;
    std::string title_;
    std::vector<std::shared_ptr<NSViewController>> children_;
    std::weak_ptr<NSViewController> parent_;
    bool appeared_ = false;
    struct Presented;
    std::vector<std::shared_ptr<Presented>> presented_;
    std::weak_ptr<NSViewController> presenting_;
};

}  // namespace nvk
