#pragma once
// What a window system implements to show an NSWindow. The window model
// (NSWindow) owns the state and calls its backend after each change; the
// backend reports what the user or the window system did through the
// NSWindow::backendDid... calls. Everything runs on the main thread.
//
// A backend attached to a window first receives the window's whole state
// (title, title-bar flag, resizability, then show() when visible).

#include "nvk/Geometry.h"

#include <string>

namespace nvk {

enum class WindowResizability {
    automatic,       // the window system's default
    contentSize,     // minimum and maximum size are the content's
    contentMinSize,  // the content's size is the minimum only
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Maps the window; makeKey also gives it keyboard focus.
    virtual void show(bool makeKey) = 0;
    // Unmaps the window and keeps it for a later show().
    virtual void hide() = 0;
    // Destroys the native window; no call follows.
    virtual void close() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // A hidden title bar: no title text, content reaching to the top edge.
    virtual void setTitlebarHidden(bool hidden) = 0;
    virtual void setResizability(WindowResizability resizability) = 0;
    // Iconifies or restores the window; backends without the notion keep
    // the model's state only.
    virtual void setMiniaturized(bool /*miniaturized*/) {}
    // Moves and sizes the window; frame is the content rectangle in global
    // screen coordinates (y upward). Where the window system places windows
    // itself (Wayland) the origin is ignored.
    virtual void setFrame(Rect /*frame*/) {}
    virtual void setLevel(int /*level*/) {}
    virtual void setFullScreen(bool /*fullScreen*/) {}
    // Asks the window manager to maximize the window or to restore it;
    // false where the backend cannot, and the model then sizes the frame
    // to the screen's visible area itself.
    virtual bool setMaximized(bool /*maximized*/) { return false; }
    // Lets the window system move the window with the pointer, from the
    // press being handled now until the button is released.
    virtual void beginWindowDrag() {}
    // Draws the content view again on the next frame.
    virtual void setNeedsDisplay() {}
    // Shows this window as a sheet of parent's window (kept above it, input
    // to the parent blocked), or as a window of its own again when parent
    // is null. Called before the sheet is shown and after it is hidden.
    virtual void setSheetParent(WindowBackend* /*parent*/) {}
    // A decorated window kept above parent's, which takes no input while
    // this one shows; null: a window of its own.
    virtual void setModalParent(WindowBackend* /*parent*/) {}
    // The window has a toolbar (a header bar) or none.
    virtual void setToolbarShown(bool /*shown*/) {}
};

}  // namespace nvk
