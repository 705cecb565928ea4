#pragma once
// The modal-window form of a presentation, through AppKit's modal-window
// presentation of view controllers: an invisible view-controller bridge in
// the content's background owns a presenting controller, which presents a
// hosting controller holding the item's content as a modal window (put on
// screen by the environment's WindowShowingKey, modal for the host view's
// window) and hears of its disappearance through a one-method delegate.
//
// A close by the user calls onDismiss at once; setting the item to none
// closes the window and calls onDismiss once, in a main-executor task after
// the update that did it. Either way the item ends at none. An item set
// before the host view is in a window is presented when it gets there;
// another item while shown replaces the content only (same window, same
// title). Removing the host view leaves a shown window alone. A new item
// after the user's close (even one set from inside onDismiss, before any
// update saw the item gone) opens a new window. Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "nvk/NSViewController.h"
#include "nvk/PresentationStyle.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/State.h"
#include "nvk/ui/View.h"

namespace nvk {

class ModalHostingViewControllerDelegate {
public:
    virtual ~ModalHostingViewControllerDelegate() = default;
    virtual void hostingControllerDidDismiss() = 0;
};

class ModalHostingViewController final : public ui::NSHostingController {
public:
    using NSHostingController::NSHostingController;
    std::weak_ptr<ModalHostingViewControllerDelegate> delegate;
    void viewWillDisappear() override;
};

class ModalWindowPresentingViewController final : public NSViewController, public ModalHostingViewControllerDelegate {
public:
    ModalWindowPresentationOptions options{};
    std::function<void()> onDismiss;
    // Puts a presented window on screen (the environment's WindowShowingKey).
    ui::WindowShowingKey::Value showWindow;

    const std::shared_ptr<NSViewController>& presentedViewController() const { return presented_; }
    void setPresentedViewController(std::shared_ptr<NSViewController> controller);
    bool hasPresented() const { return hasPresented_; }

    // The environment the presented content inherits (the presenting
    // view's), under what belongs to its own window; none: the hosting
    // view's own.
    void setInheritedEnvironment(std::optional<ui::EnvironmentValues> environment);

    void loadView() override;
    void viewDidAppear() override;
    void hostingControllerDidDismiss() override;

private:
    void presentIfPossible();
    void applyInheritedEnvironment();
    std::shared_ptr<NSViewController> presented_;
    bool hasPresented_ = false;
    bool isProgrammaticallyDismissing_ = false;
    std::optional<ui::EnvironmentValues> inherited_;
    // What the presented content was last given, so an unchanged
    // environment does not re-evaluate it.
    std::optional<ui::EnvironmentValues> applied_;
    std::weak_ptr<NSViewController> appliedTo_;
};

// The bridge's inputs, the item's type erased.
struct ModalWindowBridge {
    bool hasItem = false;
    std::function<ui::View()> content;  // for the current item
    ModalWindowPresentationOptions options{};
    std::function<void()> onDismiss;  // clears the item, then the caller's
    std::optional<ui::EnvironmentValues> environment;  // to inherit; none: the hosting view's own
    // The presenting controller to use, for an owner that must reach it
    // (to close its window when the owner goes); none: the bridge's own.
    std::shared_ptr<ModalWindowPresentingViewController> presenting;
};
ui::View withModalWindowBridge(ui::View content, ModalWindowBridge bridge);

template <class Item>
ui::View modalWindow(ui::View content, ui::Binding<std::optional<Item>> item, ModalWindowPresentationOptions options,
                     std::function<void()> onDismiss, std::function<ui::View(const Item&)> builder) {
    const auto current = item.get();
    ModalWindowBridge bridge;
    bridge.hasItem = current.has_value();
    if (current) bridge.content = [builder, value = *current] { return builder(value); };
    bridge.options = std::move(options);
    bridge.onDismiss = [item, onDismiss] {
        item.set(std::nullopt);
        if (onDismiss) onDismiss();
    };
    return withModalWindowBridge(std::move(content), std::move(bridge));
}
template <class Item>
auto modalWindow(ui::Binding<std::optional<Item>> item, ModalWindowPresentationOptions options, std::function<void()> onDismiss,
                 std::function<ui::View(const Item&)> content) {
    return ui::decorator([=](ui::View v) { return modalWindow<Item>(std::move(v), item, options, onDismiss, content); });
}

}  // namespace nvk
