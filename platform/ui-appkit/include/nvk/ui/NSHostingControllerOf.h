#pragma once
// Hosting controllers and views that keep their root view's own type, so
// code can ask whether an object hosts exactly a given view type and read or
// replace that root as a value of its type. Main thread only.

#include "nvk/ui/NSHostingView.h"

#include <memory>
#include <utility>

namespace nvk::ui {

template <class Root>
class NSHostingControllerOf : public NSHostingController {
public:
    static std::shared_ptr<NSHostingControllerOf> make(Root rootView) {
        return std::make_shared<NSHostingControllerOf>(std::move(rootView));
    }
    explicit NSHostingControllerOf(Root rootView) : NSHostingController(View(rootView)), root_(std::move(rootView)) {}

    const Root& rootView() const { return root_; }
    void setRootView(Root rootView) {
        root_ = std::move(rootView);
        NSHostingController::setRootView(View(root_));
    }

private:
    Root root_;
};

template <class Root>
class NSHostingViewOf : public NSHostingView {
public:
    static std::shared_ptr<NSHostingViewOf> make(Root rootView, Rect frame = {}) {
        return std::static_pointer_cast<NSHostingViewOf>(
            observingContent(std::make_shared<NSHostingViewOf>(std::move(rootView), frame)));
    }
    NSHostingViewOf(Root rootView, Rect frame) : NSHostingView(View(rootView), frame), root_(std::move(rootView)) {}

    const Root& rootView() const { return root_; }
    void setRootView(Root rootView) {
        root_ = std::move(rootView);
        NSHostingView::setRootView(View(root_));
    }

private:
    Root root_;
};

}  // namespace nvk::ui
