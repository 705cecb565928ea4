#pragma once
// A window as a headless model: identifier, title, title-bar style,
// resizability, level, visibility, key, miniaturized and occlusion state. A WindowBackend (the GTK host)
// shows it; without one the model still keeps and reports its state, which
// is how tests use it. Main thread only.
//
// Windows are made with NSWindow::make(), which registers them (weakly)
// with their application; the application's windows() lists those still
// alive and not closed. A window shown through NSApplication::showWindow is
// the application's until it closes.
//
// The window is occluded-visible while it is ordered in, not miniaturized
// and not reported hidden by the window system; every change of that flag
// posts didChangeOcclusionState after the notification of its cause.

#include "nvk/NSAppearance.h"
#include "nvk/NSEvent.h"
#include "nvk/NSScreen.h"
#include "nvk/NSUserInterfaceItemIdentifier.h"
#include "nvk/WindowBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class NSApplication;
class NSResponder;
class NSToolbar;
class NSView;
class NSViewController;

// Style-mask bits of a window.
struct NSWindowStyleMask {
    static constexpr unsigned borderless = 0;
    static constexpr unsigned titled = 1u << 0;
    static constexpr unsigned closable = 1u << 1;
    static constexpr unsigned miniaturizable = 1u << 2;
    static constexpr unsigned resizable = 1u << 3;
    static constexpr unsigned fullScreen = 1u << 14;
    static constexpr unsigned fullSizeContentView = 1u << 15;
};

enum class NSWindowButton { closeButton = 0, miniaturizeButton = 1, zoomButton = 2 };

// A title-bar button: the window model keeps whether it is shown.
struct NSWindowStandardButton {
    NSWindowButton kind = NSWindowButton::closeButton;
    bool isHidden = false;
};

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

// How the window system animates the window's appearance; popovers that
// do not animate have none.
enum class NSWindowAnimationBehavior { defaultBehavior, none, documentWindow, utilityWindow, alertPanel };

// A window's toolbar: the GTK host shows it as a header bar, whose items
// the view layer draws (toolbar placements).
class NSToolbar {
public:
    NSToolbar() = default;
    NSToolbar(const NSToolbar&) = delete;
    NSToolbar& operator=(const NSToolbar&) = delete;
};

// How a modal session or a sheet ended: a button's code (alerts number
// theirs from 1000), or one of these.
using NSModalResponse = long;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseStop = -1000;
inline constexpr NSModalResponse NSModalResponseAbort = -1001;
inline constexpr NSModalResponse NSModalResponseContinue = -1002;

class NSWindow : public std::enable_shared_from_this<NSWindow> {
public:
    static constexpr std::string_view willCloseNotification = "NSWindowWillCloseNotification";
    static constexpr std::string_view didBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";
    static constexpr std::string_view didResignKeyNotification = "NSWindowDidResignKeyNotification";
    static constexpr std::string_view didMiniaturizeNotification = "NSWindowDidMiniaturizeNotification";
    static constexpr std::string_view didDeminiaturizeNotification = "NSWindowDidDeminiaturizeNotification";
    static constexpr std::string_view didChangeOcclusionStateNotification =
        "NSWindowDidChangeOcclusionStateNotification";
    static constexpr std::string_view didResizeNotification = "NSWindowDidResizeNotification";
    static constexpr std::string_view didMoveNotification = "NSWindowDidMoveNotification";
    static constexpr std::string_view didChangeScreenNotification = "NSWindowDidChangeScreenNotification";
    static constexpr std::string_view willEnterFullScreenNotification = "NSWindowWillEnterFullScreenNotification";
    static constexpr std::string_view didEnterFullScreenNotification = "NSWindowDidEnterFullScreenNotification";
    static constexpr std::string_view willExitFullScreenNotification = "NSWindowWillExitFullScreenNotification";
    static constexpr std::string_view didExitFullScreenNotification = "NSWindowDidExitFullScreenNotification";
    // Stands in for observing toolbar by key and value: posted after every
    // change of toolbar().
    static constexpr std::string_view toolbarDidChangeNotification = "nvk.NSWindow.toolbarDidChange";
    // Stands in for observing isVisible by key and value: posted after
    // every change of isVisible().
    static constexpr std::string_view isVisibleDidChangeNotification = "nvk.NSWindow.isVisibleDidChange";

    // Registers the window with app (the shared application when null).
    static std::shared_ptr<NSWindow> make(std::shared_ptr<NSApplication> app = nullptr);
    // A window of app (the shared application when null) around the
    // controller's view, its content the view's size: the view's frame
    // size, or its intrinsic content size when its frame is empty; the
    // default size when the view tells neither. Titled with the
    // controller's title when it has one.
    static std::shared_ptr<NSWindow> windowWithContentViewController(const std::shared_ptr<NSViewController>& controller,
                                                                     std::shared_ptr<NSApplication> app = nullptr);
    ~NSWindow();
    NSWindow(const NSWindow&) = delete;
    // The application the window belongs to; null once it is gone.
    std::shared_ptr<NSApplication> application() const { return app_.lock(); }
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
    void setLevel(NSWindowLevel level);

    // The content rectangle in global screen coordinates (y upward).
    Rect frame() const { return frame_; }
    // Posts didMove / didResize on a change and didChangeScreen when the
    // window's screen changed; display redraws the content at once.
    void setFrame(Rect frame, bool display, bool animate = false);
    void setFrameOrigin(Point origin) { setFrame({origin, frame_.size}, false); }
    // Centres the window slightly above the middle of its screen's visible
    // frame.
    void center();
    // The screen holding most of the window; null without screens.
    std::shared_ptr<NSScreen> screen() const;
    double backingScaleFactor() const;

    NSWindowAnimationBehavior animationBehavior() const { return animationBehavior_; }
    void setAnimationBehavior(NSWindowAnimationBehavior behavior) { animationBehavior_ = behavior; }

    // Shown by the backend as a header bar; posts toolbarDidChange.
    const std::shared_ptr<NSToolbar>& toolbar() const { return toolbar_; }
    void setToolbar(std::shared_ptr<NSToolbar> toolbar);

    // The window's size is kept in the standard settings store under
    // "NSWindow Frame " + name: naming a window takes the size saved under
    // the name (when there is one) and saves every later size. A name in
    // use by another open window, one with a NUL or longer than 256 bytes
    // is refused (false); the empty name stops saving.
    const std::string& frameAutosaveName() const { return frameAutosaveName_; }
    bool setFrameAutosaveName(std::string name);

    unsigned styleMask() const { return styleMask_; }
    void setStyleMask(unsigned mask);
    // The close, miniaturize or zoom button; none unless the style mask
    // gives the window that button (closable, miniaturizable, resizable).
    NSWindowStandardButton* standardWindowButton(NSWindowButton kind);
    // Enters or leaves full screen: will/did notifications around the
    // style-mask change.
    void toggleFullScreen();
    // Maximizes the window through the window manager, or restores it; a
    // backend that cannot ask for that (or none) gets the screen's visible
    // frame, and back the frame before.
    void zoom();
    bool isZoomed() const { return maximized_ || zoomedFrom_.has_value(); }

    // The application's effective appearance (the shared application's
    // once the window's is gone).
    NSAppearance effectiveAppearance() const;

    // The root of the window's views, filling the content rectangle.
    const std::shared_ptr<NSView>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<NSView> view);
    const std::shared_ptr<NSViewController>& contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<NSViewController> controller);
    // Where key events start; the window itself (null) when none.
    std::shared_ptr<NSResponder> firstResponder() const { return firstResponder_.lock(); }
    // Asks the current first responder to resign and responder to become;
    // null makes the window first responder. False when either refused.
    bool makeFirstResponder(const std::shared_ptr<NSResponder>& responder);
    // Runs the application's local monitors first; an event they pass on
    // is hit-tested against the content view (mouse) or sent to the first
    // responder (keys). Records the application's current event.
    void sendEvent(const NSEvent& event);
    // Hands the press being handled to the window system, which moves the
    // window with the pointer until the button is released.
    void performWindowDrag(const NSEvent& event);

    // On screen as the platform means it: ordered in and not miniaturized.
    // Miniaturizing and restoring an ordered-in window each change it, and
    // so post isVisibleDidChange, once.
    bool isVisible() const { return visible_; }
    bool isKeyWindow() const { return key_; }
    bool isClosed() const { return closed_; }
    bool isMiniaturized() const { return miniaturized_; }
    NSWindowOcclusionState occlusionState() const;

    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    // Posts willClose, hides and releases the native window, and leaves the
    // application's window list. Each of its sheets, attached or waiting,
    // ends once with NSModalResponseAbort and is closed; an attached sheet
    // that is closed ends at its window with NSModalResponseAbort. Closing
    // twice does nothing.
    void close();
    // Posts didMiniaturize / didDeminiaturize on a change only.
    void miniaturize();
    void deminiaturize();

    void orderFrontRegardless() { orderFront(); }

    // Sheets. beginSheet attaches sheet to this window (the sheet's
    // sheetParent) and shows it, key; while one sheet is attached, later
    // ones wait and attach in order as the one before ends. endSheet
    // orders the sheet out, detaches it and then runs its completion once
    // with returnCode; a waiting sheet ends without ever showing. Ending a
    // sheet that is not this window's does nothing. A sheet this window
    // cannot carry (it is closed, the sheet is this window, already a
    // sheet, or carries this window) is refused: its completion runs at
    // once with NSModalResponseAbort.
    void beginSheet(const std::shared_ptr<NSWindow>& sheet,
                    std::function<void(NSModalResponse)> completion = nullptr);
    void endSheet(const std::shared_ptr<NSWindow>& sheet, NSModalResponse returnCode = NSModalResponseStop);
    // The sheet showing on this window; null when none.
    std::shared_ptr<NSWindow> attachedSheet() const;
    // The attached sheet and those waiting, in order.
    std::vector<std::shared_ptr<NSWindow>> sheets() const;
    // The window this sheet is attached to; null when it is no sheet.
    std::shared_ptr<NSWindow> sheetParent() const { return sheetParent_.lock(); }
    bool isSheet() const { return sheetParent() != nullptr; }

    void setBackend(std::shared_ptr<WindowBackend> backend);
    const std::shared_ptr<WindowBackend>& backend() const { return backend_; }

    // Reports from the backend.
    void backendDidChangeKey(bool isKey);
    void backendDidRequestClose() { close(); }
    void backendDidChangeMiniaturized(bool miniaturized);
    // The window manager maximized or restored the window.
    void backendDidChangeMaximized(bool maximized);
    // Whether the window system shows any part of the window (false while
    // it is on another workspace or its surface is suspended).
    void backendDidChangeOcclusion(bool visibleOnScreen);
    // The window system moved or resized the window.
    void backendDidChangeFrame(Rect frame);

private:
    friend class NSApplication;
    explicit NSWindow(std::weak_ptr<NSApplication> app) : app_(std::move(app)) {}
    void post(std::string_view name);
    bool computeOcclusionVisible() const;
    // Posts didChangeOcclusionState when the flag moved.
    void updateOcclusion();
    void setMiniaturized(bool miniaturized, bool tellBackend);
    // Ordered in (shown, possibly miniaturized) or out; visibility follows.
    void setOrderedIn(bool orderedIn);
    void updateVisibility();
    bool isOrderedIn() const { return orderedIn_; }
    // Hiding and unhiding the whole application.
    void applicationHide();
    void applicationUnhide();

    std::weak_ptr<NSApplication> app_;
    std::shared_ptr<WindowBackend> backend_;
    std::optional<NSUserInterfaceItemIdentifier> identifier_;
    std::string title_;
    bool titlebarHidden_ = false;
    WindowResizability resizability_ = WindowResizability::automatic;
    bool orderedIn_ = false;
    bool visible_ = false;
    bool key_ = false;
    bool closed_ = false;
    bool hiddenByApplication_ = false;
    bool miniaturized_ = false;
    bool visibleOnScreen_ = true;
    bool occlusionVisible_ = false;
    NSWindowLevel level_{};
    Rect frame_{0, 0, 480, 360};
    unsigned styleMask_ = NSWindowStyleMask::titled | NSWindowStyleMask::closable |
                          NSWindowStyleMask::miniaturizable | NSWindowStyleMask::resizable;
    NSWindowStandardButton buttons_[3] = {{NSWindowButton::closeButton, false},
                                          {NSWindowButton::miniaturizeButton, false},
                                          {NSWindowButton::zoomButton, false}};
    std::optional<Rect> zoomedFrom_;
    // Maximized by the window manager (zoom() through the backend).
    bool maximized_ = false;
    // Whether the frame was ever set; a backend keeps its own size until then.
    bool frameSet_ = false;
    std::shared_ptr<NSScreen> lastScreen_;
    std::shared_ptr<NSView> contentView_;
    std::shared_ptr<NSViewController> contentViewController_;
    NSWindowAnimationBehavior animationBehavior_ = NSWindowAnimationBehavior::defaultBehavior;
    std::shared_ptr<NSToolbar> toolbar_;
    std::string frameAutosaveName_;
    void saveFrameSize() const;
    std::weak_ptr<NSResponder> firstResponder_;
    void applyFrame(Rect frame, bool fromBackend);
    struct Sheet {
        std::shared_ptr<NSWindow> window;
        std::function<void(NSModalResponse)> completion;
    };
    bool canCarrySheet(const std::shared_ptr<NSWindow>& sheet) const;
    void attachFirstSheet();
    void endSheetsOnClose();
    std::vector<Sheet> sheets_;
    std::weak_ptr<NSWindow> sheetParent_;
};

}  // namespace nvk
