/*
 * Shows a view in a window of its own and holds that window until it is dismissed. present()
 * builds the window once, hosts the content, applies the options and listens for the close
 * notification; while a presentation exists, further calls swap the root view instead. Closing
 * starts either in close() or in the window itself, which reaches windowWillClose(), and
 * isClosingProgrammatically_ keeps the first route from also running the second. The presenter's
 * environment waits in inherited_ until there is a window to receive it.
 */
#include "nvk/ModalWindowPresentation.h"

#include "nvk/NSApplication.h"
#include "nvk/NSViewController.h"
#include "nvk/ui/FileExporter.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Presentation.h"
#include "nvk/ui/WindowState.h"

namespace nvk {

namespace {

// Where the window posts: its application's centre.
NotificationCenter& postingCenterOf(const NSWindow& window) {
    auto app = window.application();
    return app ? app->notificationCenter() : NotificationCenter::defaultCenter();
}

template <class K>
void resetToDefault(ui::EnvironmentValues& env) {
    env.set<K>(K::defaultValue());
}

}  // namespace

// The intrinsic size is read before the view goes into the window, and counts when both sides are
// positive: 400 x 0 leaves the window's own frame alone.
std::shared_ptr<NSWindow> windowWithContentViewController(const std::shared_ptr<NSViewController>& controller) {
    auto window = NSWindow::make();
    const Size size = controller->view()->intrinsicContentSize();
    window->setContentViewController(controller);
    if (size.width > 0 && size.height > 0) window->setFrame({window->frame().origin, size}, false);
    window->setTitle(controller->title());
    return window;
}

// The handler is replaced before the reuse check, so a repeated call changes the content and the
// handler, while its options and show are ignored.
void ModalWindowPresentation::present(ui::View content, const OptionsProvider& options, std::function<void()> onDismiss,
                                      const ui::WindowShowingKey::Value& show, const std::shared_ptr<NSWindow>& modalFor) {
    onDismiss_ = std::move(onDismiss);
    if (presentation_) {
        presentation_->view->setRootView(std::move(content));
        presentation_->window->makeKeyAndOrderFront();
        return;
    }
    auto view = InitialMouseEventAcceptingHostingView::make(std::move(content));
    auto controller = std::make_shared<NSViewController>();
    controller->setView(view);
    auto window = windowWithContentViewController(controller);
    // Must be set before the next calls: applyInheritedEnvironment() and installToolbar() both
    // read presentation_.
    presentation_ = Presentation{window, view};
    applyInheritedEnvironment();
    const auto o = options ? options() : IndependentModalWindowPresentationOptions{};
    if (o.addToolbar) installToolbar();
    // Runs ahead of the explicit options, so a style mask, title or size given in them wins over
    // what this callback sets. The identifier and animation behaviour are overwritten in any case.
    if (o.windowConfiguration) o.windowConfiguration(*window);
    // The delegate: hears the window's close, whoever asks for it.
    std::weak_ptr<ModalWindowPresentation> weak = weak_from_this();
    // This object stores the observation, so the callback holds it weakly; a strong capture would
    // keep the two alive together.
    willCloseObservation_ = postingCenterOf(*window).addObserver(
        std::string(NSWindow::willCloseNotification), window, [weak](const Notification&) {
            if (auto self = weak.lock()) self->windowWillClose();
        });
    window->setAnimationBehavior(static_cast<NSWindowAnimationBehavior>(o.animationBehavior));
    window->setIdentifier(o.windowIdentifier ? std::optional(NSUserInterfaceItemIdentifier{*o.windowIdentifier}) : std::nullopt);
    if (o.styleMask) window->setStyleMask(*o.styleMask);
    if (o.windowTitle) window->setTitle(*o.windowTitle);
    if (o.initialSize) window->setFrame({window->frame().origin, *o.initialSize}, true, false);
    if (o.frameAutosaveName) window->setFrameAutosaveName(*o.frameAutosaveName);
    if (show) show(window, modalFor);
    window->orderFrontRegardless();
    window->makeKeyAndOrderFront();
}

void ModalWindowPresentation::setInheritedEnvironment(std::optional<ui::EnvironmentValues> environment) {
    inherited_ = std::move(environment);
    applyInheritedEnvironment();
}

ui::EnvironmentValues windowInheritedEnvironment(ui::EnvironmentValues env, ui::NSHostingView& view) {
    // What the presenting window owns stays with it: presentations, menus,
    // exports and the cursor of this window are its hosting view's.
    resetToDefault<ui::PresentationPresenterKey>(env);
    resetToDefault<ui::MenuPresenterKey>(env);
    resetToDefault<ui::FileExportPresenterKey>(env);
    resetToDefault<ui::CursorKey>(env);
    resetToDefault<ui::ControlActiveStateKey>(env);
    resetToDefault<ui::ScenePhaseKey>(env);
    resetToDefault<ui::DisplayScaleKey>(env);
    // Points the copied environment at the new window; otherwise the content would look up the
    // presenter's.
    env.set<ui::HostingWindowKey>(view.window());
    return env;
}

void ModalWindowPresentation::applyInheritedEnvironment() {
    // present() and setInheritedEnvironment() may come in either order; whichever is second does
    // the work. Setting nullopt later leaves the environment already applied in place.
    if (!presentation_ || !inherited_) return;
    presentation_->view->graph().setEnvironment(windowInheritedEnvironment(*inherited_, *presentation_->view));
}

void ModalWindowPresentation::installToolbar() {
    auto window = presentation_->window;
    window->setToolbar(std::make_shared<NSToolbar>());
    // The window keeps a toolbar while the presentation lives.
    std::weak_ptr<NSWindow> weakWindow = window;
    toolbarObservation_ = postingCenterOf(*window).addObserver(
        std::string(NSWindow::toolbarDidChangeNotification), window, [weakWindow](const Notification&) {
            auto w = weakWindow.lock();
            // Acts when the toolbar is gone, so a notification caused by this very assignment
            // finds one and stops there.
            if (w && !w->toolbar()) w->setToolbar(std::make_shared<NSToolbar>());
        });
}

void ModalWindowPresentation::close() {
    if (!presentation_) return;
    // The dismiss handler may release the last owner, so this reference keeps the object alive
    // until the flag is reset.
    auto keepAlive = shared_from_this();
    isClosingProgrammatically_ = true;
    callOnDismiss();
    // Looked up after the handler has run, since the handler may have ended the presentation
    // itself.
    auto window = presentation_ ? presentation_->window : nullptr;
    if (window) window->close();
    presentation_.reset();
    isClosingProgrammatically_ = false;
}

bool ModalWindowPresentation::callOnDismiss() {
    if (!onDismiss_) return false;
    // Runs a copy, because a handler that calls present() replaces onDismiss_ while it is still
    // executing.
    auto f = onDismiss_;
    f();
    return true;
}

void ModalWindowPresentation::windowWillClose() {
    if (isClosingProgrammatically_) return;
    auto keepAlive = shared_from_this();
    // Without a handler the presentation is kept, so the next present() takes the reuse branch
    // with the same window.
    if (!callOnDismiss()) return;
    if (!presentation_) return;
    if (auto controller = presentation_->window->contentViewController()) controller->removeFromParent();
    presentation_->window->setContentViewController(nullptr);
    presentation_.reset();
}

}  // namespace nvk
