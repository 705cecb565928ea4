#pragma once
// A window of its own around hosted content, shaped by window options:
// what the independent modal window style shows. The presentation is the
// window's delegate (it hears willClose), so a close by the user and a
// close by the program each call onDismiss once, before the window goes.
// The window is put on screen through the environment's WindowShowingKey
// (the GTK host: a window of its own); without it the window model alone
// keeps its state. The content sees the environment it is given to inherit
// (the presenting view's), under what belongs to its own window: its
// presenters, cursor and window state are the hosting view's. Main thread
// only.

#include <functional>
#include <memory>
#include <optional>

#include "nvk/InitialMouseEventAcceptingHostingView.h"
#include "nvk/NSWindow.h"
#include "nvk/NotificationCenter.h"
#include "nvk/PresentationStyle.h"
#include "nvk/ui/HostingWindow.h"

namespace nvk {

class ModalWindowPresentation : public std::enable_shared_from_this<ModalWindowPresentation> {
public:
    using OptionsProvider = std::function<IndependentModalWindowPresentationOptions()>;

    // A window exists: the content replaces its root view and the window
    // comes to the front (the options are not read). Otherwise the window
    // is built in the fifteen steps of its options, then shown.
    void present(ui::View content, const OptionsProvider& options, std::function<void()> onDismiss,
                 const ui::WindowShowingKey::Value& show = nullptr,
                 const std::shared_ptr<NSWindow>& modalFor = nullptr);
    // The environment the content inherits, now and for a window made
    // later; none: the hosting view's own.
    void setInheritedEnvironment(std::optional<ui::EnvironmentValues> environment);
    // The program's close: onDismiss, then the window closes.
    void close();
    // Calls onDismiss when set (it stays set); whether it was.
    bool callOnDismiss();

    std::shared_ptr<NSWindow> window() const { return presentation_ ? presentation_->window : nullptr; }
    std::shared_ptr<InitialMouseEventAcceptingHostingView> hostingView() const {
        return presentation_ ? presentation_->view : nullptr;
    }

private:
    void windowWillClose();
    void installToolbar();
    void applyInheritedEnvironment();

    struct Presentation {
        std::shared_ptr<NSWindow> window;
        std::shared_ptr<InitialMouseEventAcceptingHostingView> view;
    };
    NotificationObservation toolbarObservation_;
    NotificationObservation willCloseObservation_;
    std::function<void()> onDismiss_;
    std::optional<Presentation> presentation_;
    std::optional<ui::EnvironmentValues> inherited_;
    bool isClosingProgrammatically_ = false;
};

// What content hosted by `view` in a window of its own inherits of a
// presenting view's environment: everything but what belongs to the window
// (presenters, menus, exports, cursor, window state, scale), which stays
// the hosting view's, and the view's window as the hosting window.
ui::EnvironmentValues windowInheritedEnvironment(ui::EnvironmentValues inherited, ui::NSHostingView& view);

// A window made for a content view controller: its view fills the
// content, sized to the view's intrinsic size where it has one.
std::shared_ptr<NSWindow> windowWithContentViewController(const std::shared_ptr<NSViewController>& controller);

}  // namespace nvk
