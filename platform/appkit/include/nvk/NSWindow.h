#pragma once
// A window as a headless model: identifier, title, title-bar style,
// resizability, level, visibility, key, miniaturized and occlusion state. A WindowBackend (the GTK host)
// shows it; without one the model still keeps and reports its state, which
// is how tests use it. Main thread only.
//
// Windows are made with NSWindow::make(), which registers them (weakly)
// with their application; the application's windows() lists those still
// alive and not closed.
//
// The window is occluded-visible while it is ordered in, not miniaturized
// and not reported hidden by the window system; every change of that flag
// posts didChangeOcclusionState after the notification of its cause.

#include "nvk/NSUserInterfaceItemIdentifier.h"
#include "nvk/WindowBackend.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class NSApplication;

// The stacking band of a window; higher levels float above lower ones.
struct NSWindowLevel {
    int rawValue = 0;

    static constexpr int normal = 0;
    static constexpr int floating = 3;
    static constexpr int modalPanel = 8;
    static constexpr int statusBar = 25;

    friend bool operator==(NSWindowLevel, NSWindowLevel) = default;
};

// Option set; only visible is defined.
struct NSWindowOcclusionState {
    unsigned rawValue = 0;

    static constexpr unsigned visible = 1u << 1;

    bool contains(unsigned option) const { return (rawValue & option) == option; }
    friend bool operator==(NSWindowOcclusionState, NSWindowOcclusionState) = default;
};

class NSWindow : public std::enable_shared_from_this<NSWindow> {
public:
    static constexpr std::string_view willCloseNotification = "NSWindowWillCloseNotification";
    static constexpr std::string_view didBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
    static constexpr std::string_view didResignKeyNotification = "NSWindowDidResignKeyNotification";
    static constexpr std::string_view didMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
    static constexpr std::string_view didDeminiaturizeNotification = "NSWindowDidDeminiaturizeNotification";
    static constexpr std::string_view didChangeOcclusionStateNotification =
        "NSWindowDidChangeOcclusionStateNotification";

    // Registers the window with app (the shared application when null).
    static std::shared_ptr<NSWindow> make(std::shared_ptr<NSApplication> app = nullptr);
    ~NSWindow();
    NSWindow(const NSWindow&) = delete;
    NSWindow& operator=(const NSWindow&) = delete;

    const std::optional<NSUserInterfaceItemIdentifier>& identifier() const { return identifier_; }
    void setIdentifier(std::optional<NSUserInterfaceItemIdentifier> identifier) { identifier_ = std::move(identifier); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    bool isTitlebarHidden() const { return titlebarHidden_; }
    void setTitlebarHidden(bool hidden);
    WindowResizability resizability() const { return resizability_; }
    void setResizability(WindowResizability resizability);

    NSWindowLevel level() const { return level_; }
    void setLevel(NSWindowLevel level) { level_ = level; }

    bool isVisible() const { return visible_; }
    bool isKeyWindow() const { return key_; }
    bool isClosed() const { return closed_; }
    bool isMiniaturized() const { return miniaturized_; }
    NSWindowOcclusionState occlusionState() const;

    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    // Posts willClose, hides and releases the native window, and leaves the
    // application's window list. Closing twice does nothing.
    void close();
    // Posts didMiniaturize / didDeminiaturize on a change only.
    void miniaturize();
    void deminiaturize();

    void setBackend(std::shared_ptr<WindowBackend> backend);
    const std::shared_ptr<WindowBackend>& backend() const { return backend_; }

    // Reports from the backend.
    void backendDidChangeKey(bool isKey);
    void backendDidRequestClose() { close(); }
    void backendDidChangeMiniaturized(bool miniaturized);
    // Whether the window system shows any part of the window (false while
    // it is on another workspace or its surface is suspended).
    void backendDidChangeOcclusion(bool visibleOnScreen);

private:
    friend class NSApplication;
    explicit NSWindow(std::weak_ptr<NSApplication> app) : app_(std::move(app)) {}
    void post(std::string_view name);
    bool computeOcclusionVisible() const;
    // Posts didChangeOcclusionState when the flag moved.
    void updateOcclusion();
    void setMiniaturized(bool miniaturized, bool tellBackend);
    // Hiding and unhiding the whole application.
    void applicationHide();
    void applicationUnhide();

    std::weak_ptr<NSApplication> app_;
    std::shared_ptr<WindowBackend> backend_;
    std::optional<NSUserInterfaceItemIdentifier> identifier_;
    std::string title_;
    bool titlebarHidden_ = false;
    WindowResizability resizability_ = WindowResizability::automatic;
    bool visible_ = false;
    bool key_ = false;
    bool closed_ = false;
    bool hiddenByApplication_ = false;
    bool miniaturized_ = false;
    bool visibleOnScreen_ = true;
    bool occlusionVisible_ = false;
    NSWindowLevel level_{};
};

}  // namespace nvk
