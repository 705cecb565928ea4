#pragma once
// The GTK 4 host of the view layer: a GtkWindow whose content is a
// GtkDrawingArea drawn with the view layer's Cairo renderer. GTK is only
// the host: it delivers pointer events (GtkEventControllerMotion,
// GtkGestureClick) and the frame clock; layout and drawing are the view
// graph's. Pointer events are dispatched against the layout of the current
// state: a state change that no frame has shown yet is laid out first.
// With a hidden title bar the content reaches the window's top edge and a
// strip over it holds the window controls (GtkWindowControls) and drags
// the window (GtkWindowHandle). The host implements the AppKit-like
// WindowBackend, so an NSWindow model can show it. Menus show as
// GtkPopoverMenus (GtkMenuPresenter); AppKit text views drawn in the
// content are edited in real GTK text widgets laid over their place
// (GtkTextInputLayer); links open web and mail URLs with the
// desktop's handler and nothing else. Main thread only; call
// initializeGtk() first. Minimizing is reported back from the toplevel
// surface's state, so the model follows the window manager too; so do the
// window's frame (moves and sizes on X11, sizes elsewhere) and the
// notifications that go with it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/NotificationCenter.h"
#include "nvk/WindowBackend.h"
#include "nvk/ui/AccessibilityMirror.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Color.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkFileExportPresenter.h"
#include "nvk/ui/GtkMenuPresenter.h"
#include "nvk/ui/GtkPresentationPresenter.h"
#include "nvk/ui/GtkTextInputLayer.h"
#include "nvk/ui/GtkWindowEvents.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/PointerEventClock.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Toolbar.h"
#include "nvk/ui/ViewGraph.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkDrawingArea GtkDrawingArea;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkGesture GtkGesture;
typedef struct _GtkEventController GtkEventController;
typedef struct _GdkSurface GdkSurface;
typedef struct _GdkFrameClock GdkFrameClock;
typedef struct _cairo cairo_t;

namespace nvk {
class NSView;
class NSWindow;
}

namespace nvk::ui {

class NSHostingView;
class X11FrameWatch;

// gtk_init_check(), once per process; false without a display. Once GTK
// runs it installs what the platform layer leaves to the window host, for
// every program alike:
//  - the general pasteboard is the desktop's clipboard (GdkPasteboard);
//  - the screens are the display's monitors (GdkScreenSource), and every
//    window reads its screen again when they change;
//  - alerts are GtkAlertPresenter windows; a preview panel without a
//    backend of its own shows in a GtkPreviewWindow;
//  - the application is active while one of its GTK windows has the focus
//    (NSApplication::setActive, posting its notifications);
//  - the pointer's place is asked of the X server when it is read
//    (NSEvent::setMouseLocationQuery with x11PointerLocation), wherever
//    the pointer is; every event a GTK window receives also reports it
//    (NSEvent::setMouseLocation, what is read where the display does not
//    tell) and the modifier keys as they are once the event happened (a
//    modifier key's own press or release included;
//    NSEvent::setCurrentModifierFlags, what is read where the display does
//    not tell the keys held: NSEvent::setCurrentModifierFlagsQuery with
//    x11ModifierState);
//  - a window the application shows (NSApplication::showWindow, the
//    window-showing hook) gets a GtkHost of its own (showWindowModel);
//  - the preferred scroller style follows the desktop's overlay-scrolling
//    key (ScrollerStyleSetting).
bool initializeGtk();

class GtkHost final : public WindowBackend, public std::enable_shared_from_this<GtkHost> {
public:
    struct Options {
        // The initial content size; with contentSize resizability the
        // window follows the content's ideal size instead.
        Size size{550, 400};
        std::string title;
        // What the window is to a screen reader, which names it by title:
        // a sheet or modal window is a dialog, a confirmation an alert.
        enum class Role { window, dialog, alert };
        Role role = Role::window;
        // Empty: the fontconfig "Sans" alias.
        std::string fontFamily;
        // Absent: follows the application's effective appearance (the
        // desktop's colour scheme, DesktopAppearance).
        std::optional<ColorScheme> colorScheme;
        // Absent: the user-interface language's (systemLayoutDirection).
        std::optional<LayoutDirection> layoutDirection;
        std::optional<Color> background = Color::windowBackground;
        WindowResizability resizability = WindowResizability::contentSize;
        // A presented root's: the presenting view's environment, under this
        // host's own presenters, window state, cursor and scale (the colour
        // scheme, fonts and direction are then the presenting view's).
        std::optional<EnvironmentValues> inheritedEnvironment;
    };

    static std::shared_ptr<GtkHost> make(View root, Options options);
    // New content for the window, under the same hooks make() put around
    // the first, so the tree updates in place (state and focus stay).
    void setRootView(View root);
    // Replaces the inherited environment (see Options).
    void setInheritedEnvironment(EnvironmentValues environment);
    ~GtkHost() override;

    // Shows the host for an NSWindow model: the model's state is applied
    // and the window's close requests and focus changes are reported back.
    void attach(const std::shared_ptr<NSWindow>& window);

    // WindowBackend.
    void show(bool makeKey) override;
    void hide() override;
    void close() override;
    void setTitle(const std::string& title) override;
    void setTitlebarHidden(bool hidden) override;
    void setResizability(WindowResizability resizability) override;
    void setMiniaturized(bool miniaturized) override;
    // Sizes the content and, on X11, moves the window (after it is mapped
    // when it is not yet); elsewhere the compositor places windows.
    void setFrame(Rect frame) override;
    void setFullScreen(bool fullScreen) override;
    bool setMaximized(bool maximized) override;
    // Levels above normal keep the window above others (X11 only).
    void setLevel(int level) override;
    // A sheet is a modal window transient for its parent's GTK window (the
    // window manager keeps it above the parent and the parent takes no
    // input meanwhile); parents that are not GTK hosts give a plain modal
    // window. Presented sheets are centred over the parent on X11
    // (GtkPresentationPresenter).
    void setSheetParent(WindowBackend* parent) override;
    void setModalParent(WindowBackend* parent) override;
    // Shows a window model whose content view draws it (WindowShowingKey,
    // and the shared application's window-showing hook, installed by the
    // first host made): a GtkHost window attached to the model, which
    // keeps it.
    static void showWindowModel(const std::shared_ptr<NSWindow>& window, const std::shared_ptr<NSWindow>& modalFor);
    // Moves the window with the pointer from the press being handled.
    void beginWindowDrag() override;
    // A GtkHeaderBar with the window's title and controls; none: the
    // window manager's title bar.
    void setToolbarShown(bool shown) override;
    GtkWidget* headerBar() const { return headerBar_; }
    // The content's toolbar items, each drawn by a host of its own in the
    // header bar (navigation, primary and cancellation actions before the
    // title; the principal item as the title; the rest after it).
    const std::vector<std::shared_ptr<GtkHost>>& toolbarItemHosts() const { return toolbarItemHosts_; }

    // Moves the content (the drawing area with its overlays) out of the
    // window, for another container (a popover) to show; the window is
    // never shown then. The caller owns the returned reference.
    GtkWidget* takeContent();

    ViewGraph& graph() { return graph_; }
    GtkWindow* window() const { return window_; }
    GtkWidget* drawingArea() const { return area_; }
    // The drag strip with the window controls; null unless the title bar
    // has been hidden.
    GtkWidget* titlebarControls() const { return controls_; }
    // The input controllers the host listens to (tests emit their signals).
    GtkGesture* clickGesture() const { return click_; }
    GtkEventController* motionController() const { return motion_; }
    // Presses of the secondary button: context clicks, or an embedded
    // AppKit view's right-button events.
    GtkGesture* secondaryClickGesture() const { return secondaryClick_; }
    // Presents the content's menus (Menu, contextMenu, menu pickers).
    GtkMenuPresenter& menus() { return *menus_; }
    // Presents the content's sheets and popovers.
    GtkPresentationPresenter& presentations() { return *presentations_; }
    // Called instead of closing when the window manager asks the window to
    // close and no NSWindow model is attached; null: the window closes.
    void setCloseRequestHandler(std::function<void()> handler) { closeRequest_ = std::move(handler); }
    // Presents the content's save dialogs (fileExporter).
    GtkFileExportPresenter& fileExports() { return *exports_; }

    // The content's accessibility elements as invisible GTK widgets, brought
    // up to date after every layout.
    AccessibilityMirror& accessibilityMirror() { return *mirror_; }

    // The window's background from the next frame on.
    void setBackground(std::optional<Color> background);
    // Rounds the window's corners (a sheet's look); none: square. The
    // window manager shows the rounding only with a compositor.
    void setCornerRadius(std::optional<double> radius);
    std::optional<double> cornerRadius() const { return cornerRadius_; }
    const std::optional<Color>& background() const { return options_.background; }

    // Re-evaluates, lays out and schedules a redraw now.
    void refresh();
    // What GTK draws for the content, rendered by GTK's own renderer; with
    // widgets, the editing widgets over it too. Throws nvk::Error when the
    // widget is not realised.
    void saveScreenshot(const std::string& path, bool withWidgets = false) const;
    // The editing widgets of the AppKit text views drawn in the content.
    GtkTextInputLayer& textInputs() { return *textInputs_; }
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    // The name of the cursor shown over the content ("default" at first):
    // an AppKit view's under the pointer, else the one the content set.
    const std::string& cursorName() const { return cursor_->name; }
    // Key presses: focus, key handlers and keyboard shortcuts.
    GtkEventController* keyController() const { return keys_; }
    // Every key press of the window's content comes here (from
    // keyController()): the content's key handlers, focus moves, the focused
    // control and keyboard shortcuts. True when something took the key;
    // what nothing in the content takes is the window's to handle here.
    bool keyPressed(const KeyPressEvent& key);
    // Presses of the middle and further buttons.
    GtkGesture* otherButtonGesture() const { return otherClick_; }
    // The window's events, key and scene state for the AppKit layer.
    GtkWindowEvents& windowEvents() { return *windowEvents_; }

private:
    GtkHost(View root, Options options);
    void build();
    void scheduleRefresh();
    void prepareForInput();
    // The most a content-sized window may take: its screen's size (a
    // sheet's: its parent's screen); and the content's ideal size within it.
    Size contentLimit() const;
    Size cappedIdealSize();
    // A content-sized window of its own whose content can take more than
    // one size: the user may resize it.
    bool userSizable();
    // The primary button's press and release (see build()).
    void primaryPress(Point location);
    void primaryRelease(Point location);
    // GTK's focus is on the content or on the widget of its focused control.
    bool contentHoldsKeyboard() const;
    // A key an editing widget left to the window (GtkTextInputLayer).
    bool keyLeftByTextView(Rect field, GtkTextInputLayer::KeyLeft how);
    // The mirror follows the graph's elements, the editing widgets standing
    // for the text elements they edit.
    void updateMirror();
    // The content's own widget holds GTK's focus while a control has the
    // keyboard (a menu over it closed): the control's widget takes it.
    void focusControlWidget();
    // Asks the window manager for the keyboard (show with makeKey), again
    // while the window appears, until it has it or another window took it.
    void takeKeyboard();
    // Gives the keyboard back to the window that had it when this one took
    // it, if this one still has it.
    void returnKeyboard();
    // The press ended without a release: GTK cancelled its sequence, or
    // the window went (minimised, hidden) while it was held.
    void primaryCancel();
    bool primaryPressed_ = false;
    // While the returned guard lives, the graph's pointer calls read the
    // time the controller's current event happened (a press anchors it);
    // at any other time (timers) they read the steady clock.
    struct EventTimeGuard {
        GtkHost* host;
        std::optional<double> previous;
        ~EventTimeGuard() { host->eventTime_ = previous; }
    };
    [[nodiscard]] EventTimeGuard atEventTime(GtkEventController* controller, bool press = false);
    // The positions GDK folded into the current motion event (a busy main
    // loop takes several as one), each at its own time, so that a drag's
    // speed follows the path the pointer took; `location` is the event's.
    void motionHistory(GtkEventController* controller, Point location);
    PointerEventClock eventClock_;
    std::optional<double> eventTime_;
    EnvironmentValues environment() const;
    static void draw(GtkDrawingArea*, cairo_t*, int, int, void*);
    // Reports the toplevel's minimized (and, where GDK has it, suspended)
    // state to the model.
    void surfaceStateChanged(unsigned state);
    void disconnectSurface();
    void otherButtonChanged(unsigned button, Point location, bool down);
    void syncContentPlaceholder();
    std::shared_ptr<NSView> contentPlaceholder_;
    // Frames from the widget's frame clock while something animates.
    void startAnimationTicks();
    static int animationTick(GtkWidget*, GdkFrameClock*, void*);

    Options options_;
    ViewGraph graph_;
    GtkWindow* window_ = nullptr;
    // The window that was active when this one took the keyboard (weak).
    GtkWindow* keyBefore_ = nullptr;
    // Asking again for the keyboard while a window appears (show).
    static constexpr unsigned kActivationRetryMs = 150;
    static constexpr int kActivationRetries = 10;
    unsigned activationSource_ = 0;
    int activationAttempts_ = 0;
    bool watchingActivation_ = false;
    GtkWidget* area_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* controls_ = nullptr;
    GtkWidget* titlebarPlaceholder_ = nullptr;
    GtkWidget* headerBar_ = nullptr;
    bool contentTaken_ = false;
    static View withWindowHooks(View root, const std::shared_ptr<std::weak_ptr<GtkHost>>& cell);
    void toolbarItemsChanged(const std::vector<ToolbarItem>& items);
    // The header bar shows when the window model or the items want it and
    // the content does not hide it (toolbarVisibility).
    bool toolbarWanted_ = false;
    bool toolbarHiddenByContent_ = false;
    bool titlebarHidden_ = false;
    void applyToolbarShown();
    std::vector<std::shared_ptr<GtkHost>> toolbarItemHosts_;
    std::vector<GtkWidget*> toolbarItemWidgets_;
    std::optional<double> cornerRadius_;
    GtkGesture* click_ = nullptr;
    GtkGesture* secondaryClick_ = nullptr;
    GtkGesture* otherClick_ = nullptr;
    std::unique_ptr<GtkWindowEvents> windowEvents_;
    std::shared_ptr<GtkMenuPresenter> menus_ = std::make_shared<GtkMenuPresenter>();
    std::shared_ptr<GtkFileExportPresenter> exports_;
    std::shared_ptr<GtkPresentationPresenter> presentations_;
    std::function<void()> closeRequest_;
    // A window model's content drawn by a hosting view (a modal window's
    // controller): its own graph takes the keys this one leaves.
    std::weak_ptr<NSHostingView> hostedContent_;
    GtkEventController* motion_ = nullptr;
    GtkEventController* scroll_ = nullptr;
    // Scroll input goes to the view under the last pointer position; a
    // touchpad fling continues as kinetic steps until it slows down.
    void scrollBy(double dx, double dy, ScrollPhase phase);
    void startKinetic(double vx, double vy);
    void stopKinetic(bool endGesture);
    Point pointer_{};
    bool touchpadGesture_ = false;
    unsigned kineticSource_ = 0;
    double kineticVX_ = 0;
    double kineticVY_ = 0;
    std::int64_t kineticTime_ = 0;
    GtkWidget* accessibilityLayer_ = nullptr;
    std::unique_ptr<AccessibilityMirror> mirror_;
    std::shared_ptr<GtkTextInputLayer> textInputs_;
    GtkEventController* keys_ = nullptr;
    GtkGesture* drag_ = nullptr;
    Point lastPointer_{-1e9, -1e9};
    // Shown on the drawing area by name (gdk_cursor_new_from_name): the
    // cursor an AppKit view's cursor rectangle under the pointer asks for,
    // else the declarative content's.
    struct CursorState {
        GtkWidget* area = nullptr;
        std::string declared = "default";
        std::optional<std::string> appKit;
        std::string name = "default";
        void show();
    };
    std::shared_ptr<CursorState> cursor_ = std::make_shared<CursorState>();
    unsigned pointerTimer_ = 0;
    void startPointerTimer();
    std::weak_ptr<NSWindow> model_;
    bool refreshScheduled_ = false;
    bool closed_ = false;
    // Windows made modal for this one (setModalParent); they close with it.
    std::vector<std::weak_ptr<GtkHost>> modalChildren_;
    unsigned tickCallback_ = 0;
    std::uint64_t framesDrawn_ = 0;
    // The content-sized window's content can take more than one size.
    bool flexible_ = false;
    std::optional<Rect> pendingFrame_;
    int level_ = 0;
    NotificationObservation appearanceObservation_;
    // Puts the window's GTK widgets and the toolbar items in the scheme of
    // the environment (GtkThemeAppearance).
    void applyAppearance();
    void* animationsSettings_ = nullptr;
    unsigned long animationsHandler_ = 0;
    GdkSurface* surface_ = nullptr;
    unsigned long surfaceStateHandler_ = 0;
    // Window-manager moves and resizes, fed back into the model: the X11
    // window's frame, elsewhere the content's size alone.
    std::unique_ptr<X11FrameWatch> frameWatch_;
    void contentResized(int width, int height);
};

// Drives the main executor from the GLib main context: queued jobs run on
// the next main-loop iteration, timers wake the loop when they fall due.
// Install once on the main thread, before running the GLib loop.
class MainExecutorGLibSource {
public:
    static void install();
    static void uninstall();
};

// Iterates the default GLib main context until `done` is true or the
// timeout (seconds of real time) passes; returns done().
bool runMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds);

}  // namespace nvk::ui
