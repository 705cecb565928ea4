#pragma once
// The application object: activation state, hiding, termination and the
// list of windows. Main thread only.
//
// Activation is reported by the host (NSApplication::setActive, fed by the
// focus of the application's windows) and announced through the
// application's notification centre (the default centre for the shared
// application) with the platform's notification names; the sender is the
// application.
//
// terminate() posts willTerminate and then calls the terminator. The
// default terminator ends the process (std::exit(0)); the GTK host installs
// one that quits its main loop, and tests install one that records.

#include "nvk/NSAppearance.h"
#include "nvk/NSEvent.h"
#include "nvk/NotificationCenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace nvk {

class NSWindow;

class NSApplication : public std::enable_shared_from_this<NSApplication> {
public:
    static constexpr std::string_view willBecomeActiveNotification = "NSApplicationWillBecomeActiveNotification";
    static constexpr std::string_view didBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
    static constexpr std::string_view willResignActiveNotification = "NSApplicationWillResignActiveNotification";
    static constexpr std::string_view didResignActiveNotification = "NSApplicationDidResignActiveNotification";
    static constexpr std::string_view willHideNotification = "NSApplicationWillHideNotification";
    static constexpr std::string_view didHideNotification = "NSApplicationDidHideNotification";
    static constexpr std::string_view willUnhideNotification = "NSApplicationWillUnhideNotification";
    static constexpr std::string_view didUnhideNotification = "NSApplicationDidUnhideNotification";
    static constexpr std::string_view willTerminateNotification = "NSApplicationWillTerminateNotification";
    // Posted after the effective appearance changed (the platform observes
    // the property; this centre has no key-value observing).
    static constexpr std::string_view didChangeEffectiveAppearanceNotification =
        "NSApplicationDidChangeEffectiveAppearanceNotification";

    using Terminator = std::function<void()>;

    // The process's application; posts through the default centre.
    static const std::shared_ptr<NSApplication>& shared();
    // A separate application (tests, embedding hosts).
    static std::shared_ptr<NSApplication> make(NotificationCenter& center);

    NotificationCenter& notificationCenter() const { return center_; }

    bool isActive() const { return active_; }
    // Called by the host when the application gains or loses focus; posts
    // will/did notifications only on a change.
    void setActive(bool active);
    void activate() { setActive(true); }

    bool isHidden() const { return hidden_; }
    // Hides every visible window (the application also resigns active);
    // unhide() shows exactly those again.
    void hide();
    void unhide();

    // The appearance the desktop asks for (DesktopAppearance feeds it; aqua
    // until then). A change tells the content views of the windows and then
    // posts didChangeEffectiveAppearanceNotification. The shared
    // application's is every thread's drawing appearance outside drawing.
    const NSAppearance& effectiveAppearance() const { return appearance_; }
    void setEffectiveAppearance(NSAppearance appearance);

    void terminate();
    void setTerminator(Terminator terminator);

    // Puts a window model on screen: the GTK host installs one on the shared
    // application that gives the model a native window of its own, modal
    // for `modalFor` (which then takes no input while it shows) when given.
    // None (headless): the model alone keeps the window's state.
    using WindowShowing =
        std::function<void(const std::shared_ptr<NSWindow>& window, const std::shared_ptr<NSWindow>& modalFor)>;
    void setWindowShowing(WindowShowing showing) { windowShowing_ = std::move(showing); }
    const WindowShowing& windowShowing() const { return windowShowing_; }
    // Shows a window of this application through the hook (unless a
    // backend shows it already) and owns it from now until it closes, so
    // the window stays after its maker lets go of it.
    void showWindow(const std::shared_ptr<NSWindow>& window, const std::shared_ptr<NSWindow>& modalFor = nullptr);

    // Live, unclosed windows, oldest first. The list holds windows weakly,
    // apart from those shown through showWindow.
    std::vector<std::shared_ptr<NSWindow>> windows() const;
    std::shared_ptr<NSWindow> keyWindow() const;
    // The window the user works in: the key window (no window of the
    // system takes key status apart from its main window); none while no
    // window of the application is key.
    std::shared_ptr<NSWindow> mainWindow() const { return keyWindow(); }
    // Visible windows front to back: the order of their last ordering in,
    // higher levels first.
    std::vector<std::shared_ptr<NSWindow>> orderedWindows() const;

    // The event being dispatched, as the host last reported one.
    const std::optional<NSEvent>& currentEvent() const { return currentEvent_; }
    void setCurrentEvent(std::optional<NSEvent> event) { currentEvent_ = std::move(event); }

private:
    friend class NSWindow;
    explicit NSApplication(NotificationCenter& center) : center_(center) {}
    void post(std::string_view name);
    void addWindow(const std::shared_ptr<NSWindow>& window);
    void removeWindow(const NSWindow* window);
    void moveToFront(const NSWindow* window);

    NotificationCenter& center_;
    bool active_ = false;
    bool hidden_ = false;
    Terminator terminator_;
    std::vector<std::weak_ptr<NSWindow>> windows_;
    // Shown through showWindow and not closed yet.
    std::vector<std::shared_ptr<NSWindow>> owned_;
    WindowShowing windowShowing_;
    // Front first.
    std::vector<const NSWindow*> order_;
    std::optional<NSEvent> currentEvent_;
    NSAppearance appearance_ = NSAppearance::aqua();
};

}  // namespace nvk
