#pragma once
// A window system's editing widget for a text view. The text view's model
// is the truth: the widget hands every edit, command and composition to the
// view (insertText, doCommandBySelector, setMarkedText...), and the view
// tells its peer what changed so the widget follows. Edits the peer itself
// caused come back to it too; a peer ignores those it is applying.
//
// A window host that shows such widgets installs a NSTextInputSurface while
// it draws: each text view drawn reports its rectangle in the host's drawing
// coordinates, so the host can lay the widget over that place. Widgets sit
// above drawn content, so content drawn over text views (a sheet and its
// scrim) reports the area it covers: the widgets of the views drawn before
// it there are hidden, and those views draw their text themselves from the
// next frame on. Main thread only.

#include "nvk/Geometry.h"

#include <cstddef>
#include <memory>

typedef struct _cairo cairo_t;

namespace nvk {

class NSTextView;
struct NSRange;  // NSAttributedString.h

class NSTextInputPeer {
public:
    virtual ~NSTextInputPeer() = default;
    // The characters in range (before the edit; replacedCodePoints code
    // points) were replaced by replacementLength UTF-16 units, now in the
    // text storage at range.location.
    virtual void textDidEdit(NSRange range, std::size_t replacementLength, std::size_t replacedCodePoints) = 0;
    virtual void selectionDidChange() = 0;
    // Font, colours, insets, editability or the line limit changed.
    virtual void appearanceDidChange() = 0;
    // Whether the widget shows the view's text now; false while it is
    // hidden (covered), when the view draws the text itself.
    virtual bool showsText() const { return true; }
    // The view became the focus of the keyboard order around it (Tab
    // reached it): the widget takes the keys.
    virtual void takeKeyboard() {}
    // The keyboard order moved on from the view (a press on another
    // control): the widget gives the keys back to the content.
    virtual void releaseKeyboard() {}
};

class NSTextInputSurface {
public:
    virtual ~NSTextInputSurface() = default;
    // rect: the part of the view's bounds its clip views show (all of it
    // when nothing clips), in the surface's drawing coordinates (top-left
    // origin, y downward). True when an editing widget shows the
    // view's text; false when the view must draw it (its widget is hidden).
    virtual bool textViewDrawn(const std::shared_ptr<NSTextView>& view, Rect rect) = 0;
    // Content drawn after the views reported so far covers rect.
    virtual void areaCovered(Rect rect) { (void)rect; }

    // The surface for drawing done on this thread while the scope lives;
    // cr is the host's context with its drawing coordinates in effect.
    class Scope {
    public:
        Scope(NSTextInputSurface& surface, cairo_t* cr);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
    // Reports view from inside its drawRect; false without a surface or
    // when the view draws its text itself.
    static bool reportDrawn(const std::shared_ptr<NSTextView>& view, cairo_t* cr, Rect bounds);
    // Reports bounds (in cr's user space) as covered by what is drawn next.
    static void reportCovered(cairo_t* cr, Rect bounds);
};

}  // namespace nvk
