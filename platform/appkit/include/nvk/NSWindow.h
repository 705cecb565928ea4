#pragma once
// A window as a headless model: identifier, title, title-bar style,
// resizability, visibility and key state. A WindowBackend (the GTK host)
// shows it; without one the model still keeps and reports its state, which
// is how tests use it. Main thread only.
//
// Windows are made with NSWindow::make(), which registers them (weakly)
// with their application; the application's windows() lists those still
// alive and not closed.

#include "nvk/NSUserInterfaceItemIdentifier.h"
#include "nvk/WindowBackend.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class NSApplication;

class NSWindow : public std::enable_shared_from_this<NSWindow> {
public:
    static constexpr std::string_view willCloseNotification = "NSWindowWillCloseNotification";
    static constexpr std::string_view didBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
    static constexpr std::string_view didResignKeyNotification = "NSWindowDidResignKeyNotification";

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

    bool isVisible() const { return visible_; }
    bool isKeyWindow() const { return key_; }
    bool isClosed() const { return closed_; }

    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    // Posts willClose, hides and releases the native window, and leaves the
    // application's window list. Closing twice does nothing.
    void close();

    void setBackend(std::shared_ptr<WindowBackend> backend);
    const std::shared_ptr<WindowBackend>& backend() const { return backend_; }

    // Reports from the backend.
    void backendDidChangeKey(bool isKey);
    void backendDidRequestClose() { close(); }

private:
    friend class NSApplication;
    explicit NSWindow(std::weak_ptr<NSApplication> app) : app_(std::move(app)) {}
    void post(std::string_view name);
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
};

}  // namespace nvk
