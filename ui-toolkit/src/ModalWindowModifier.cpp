/*
 * Shows a view's item in a modal window and reports when that window goes away. The bridge is a
 * background view whose coordinator holds the presenting controller; an update passes in the
 * settings, then creates a hosting controller, refreshes the current one or dismisses it. The
 * presenting controller waits until its own view is in a window. ModalHostingViewController
 * reports its disappearance through a weak delegate, which leads to onDismiss.
 */
#include "nvk/ModalWindowModifier.h"

#include "nvk/MainExecutor.h"
#include "nvk/ModalWindowPresentation.h"
#include "nvk/NSWindow.h"
#include "nvk/NonDrawingView.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"

namespace nvk {

void ModalHostingViewController::viewWillDisappear() {
    NSHostingController::viewWillDisappear();
    if (auto d = delegate.lock()) d->hostingControllerDidDismiss();
}

void ModalWindowPresentingViewController::loadView() { setView(NonDrawingView::make()); }

void ModalWindowPresentingViewController::setPresentedViewController(std::shared_ptr<NSViewController> controller) {
    auto previous = std::exchange(presented_, std::move(controller));
    if (presented_) return presentIfPossible();
    // A controller that was set but not yet presented is just dropped, as there is no window to
    // dismiss.
    if (previous && hasPresented_) {
        // Lets hostingControllerDidDismiss, when it runs inside this call, tell a dismissal by
        // code from one by the user.
        isProgrammaticallyDismissing_ = true;
        dismissViewController(previous);
        isProgrammaticallyDismissing_ = false;
    }
}

void ModalWindowPresentingViewController::presentIfPossible() {
    // Tried both when a controller is set and when this view appears, so whichever comes last
    // presents it. hasPresented_ keeps the second attempt from opening another window.
    if (!presented_ || hasPresented_ || !view()->window()) return;
    hasPresented_ = true;
    presented_->setTitle(options.windowTitle.value_or(""));
    presentViewControllerAsModalWindow(presented_);
    // Inherited before the window shows, with the window as its own.
    applyInheritedEnvironment();
    if (showWindow) {
        if (auto window = presented_->view()->window()) showWindow(window, view()->window());
    }
}

void ModalWindowPresentingViewController::viewDidAppear() {
    NSViewController::viewDidAppear();
    presentIfPossible();
}

void ModalWindowPresentingViewController::setInheritedEnvironment(std::optional<ui::EnvironmentValues> environment) {
    inherited_ = std::move(environment);
    applyInheritedEnvironment();
}

void ModalWindowPresentingViewController::applyInheritedEnvironment() {
    auto hosting = std::dynamic_pointer_cast<ui::NSHostingController>(presented_);
    if (!hosting || !inherited_) return;
    auto view = std::dynamic_pointer_cast<ui::NSHostingView>(hosting->view());
    if (!view || !view->window()) return;
    // Skips the work when this environment already went to this controller. A new controller still
    // gets it, even if the environment is unchanged.
    if (applied_ && applied_->identical(*inherited_) && appliedTo_.lock() == presented_) return;
    applied_ = inherited_;
    appliedTo_ = presented_;
    view->graph().setEnvironment(windowInheritedEnvironment(*inherited_, *view));
}

void ModalWindowPresentingViewController::hostingControllerDidDismiss() {
    // The dismissed controller is done with: a later item gets a new one.
    presented_.reset();
    // Taken out before the call, so one dismissal cannot run it twice; the next updateNSView sets
    // it again.
    if (auto call = std::exchange(onDismiss, nullptr)) {
        if (isProgrammaticallyDismissing_) {
            // After the update that set the item to none, not inside it.
            MainExecutor::shared().enqueue([call] { call(); });
        } else {
            call();
        }
    }
    hasPresented_ = false;
}

namespace {

struct ModalWindowBridgeRepresentable {
    ModalWindowBridge bridge;

    struct Coordinator {
        std::shared_ptr<ModalWindowPresentingViewController> presenting;
        std::optional<ModalWindowPresentationOptions> options;
        std::shared_ptr<ModalHostingViewController> hostingViewController;
    };
    Coordinator makeCoordinator() const {
        return {bridge.presenting ? bridge.presenting : std::make_shared<ModalWindowPresentingViewController>(), {}, {}};
    }

    std::shared_ptr<NSView> makeNSView(ui::NSViewRepresentableContext<ModalWindowBridgeRepresentable>& ctx) const {
        return ctx.coordinator.presenting->view();
    }
    void updateNSView(NSView&, ui::NSViewRepresentableContext<ModalWindowBridgeRepresentable>& ctx) const {
        auto& c = ctx.coordinator;
        auto& presenting = *c.presenting;
        // The callbacks and the environment go in before setPresentedViewController, which may
        // present at once and then uses showWindow and the environment.
        presenting.onDismiss = bridge.onDismiss;
        presenting.showWindow = ctx.environment.get<ui::WindowShowingKey>();
        presenting.setInheritedEnvironment(bridge.environment);
        // The user closed the window of this controller: it is done with.
        if (c.hostingViewController && presenting.presentedViewController() != c.hostingViewController) {
            c.hostingViewController.reset();
        }
        if (!bridge.hasItem) {
            c.hostingViewController.reset();
            presenting.setPresentedViewController(nullptr);
            return;
        }
        if (c.hostingViewController) {
            // While the item stays, the controller and its window are kept and only the content is
            // replaced. The presenting options are set just when a controller is created, so a
            // title changed later does not reach the open window.
            c.hostingViewController->setRootView(bridge.content());
        } else {
            auto hosting = std::make_shared<ModalHostingViewController>(bridge.content());
            hosting->delegate = c.presenting;
            c.hostingViewController = hosting;
            // Must precede the next call, since presentIfPossible reads the window title from
            // these options.
            presenting.options = bridge.options;
            presenting.setPresentedViewController(hosting);
        }
        c.options = bridge.options;
    }
};

}  // namespace

ui::View withModalWindowBridge(ui::View content, ModalWindowBridge bridge) {
    return std::move(content) | ui::background(ui::representable(ModalWindowBridgeRepresentable{std::move(bridge)}));
}

}  // namespace nvk
