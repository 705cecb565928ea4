#pragma once
// Real GTK editing widgets over a host's drawn content, one per AppKit text
// view: a GtkTextView (in a GtkScrolledWindow) for a text view, the GtkText
// of an unframed GtkEntry for a one-line field editor. Each frame the host
// draws with this layer as the text-input surface; the text views drawn
// report where they are, and
// after the frame the layer adds, moves and removes widgets to match (a
// widget appears one frame after its view). Widgets sit above everything
// drawn, since GTK composites them over the drawing area.
//
// The widget and the model stay in step through the view's input peer:
// the widget's edits (typing, deletion, input-method commits) are stopped
// and handed to the view (insertText with the range they touched), which
// applies them to its storage and tells the peer to apply the same edit to
// the widget; composition (preedit) becomes the view's marked text, which
// the widget shows itself; Return, Escape, Tab and the arrows are taken in
// the capture phase and sent as commands (doCommandBySelector), except
// while composing. Selection follows both ways; font, colours (text,
// caret, selection) and insets go to the widget through a CSS provider of
// its own. The widget of a field's editor takes the keyboard when it
// appears (the click or key that began editing typed nothing yet); any
// widget takes it when its view becomes its window's first responder or
// the keyboard order reaches the view (takeKeyboard), always keeping the
// view's selection (a GtkText would select all as it takes focus, so a
// click on a field's padding would let the next key replace the text).
// A widget appearing otherwise (a one-line text view, a field editor
// too) leaves the keyboard where it was.
// Content drawn over a text view after it (a drawn sheet's scrim) reports
// the area it covers: the view's widget is hidden while it is covered, and
// the view draws its own text in its place from the next frame.
//
// Keys a text view leaves to its window go to the host, as a desktop
// field's do: Tab and Shift-Tab that nothing in a field editor takes,
// and Control-Tab and Control-Shift-Tab in any view (a multi-line view
// inserts Tab itself), move focus to the controls after or before it;
// an Escape nothing takes runs the window's escape chain; a Return that
// nothing in a field editor takes runs the window's default action (the
// view's editing ends when that ran; a field ends its own editing first),
// while a multi-line view inserts the line itself. The editing
// widget (the entry of a one-line one) is on the accessibility bus as an
// editable text element holding the view's text and caret, focused while
// it has the keyboard and named after the element it edits, which it
// stands for (presentEditors).
// Main thread only.

#include "nvk/NSTextInputPeer.h"
#include "nvk/ui/Accessibility.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace nvk {
class NSTextView;
}

namespace nvk::ui {

class GtkTextPeer;

class GtkTextInputLayer final : public NSTextInputSurface, public std::enable_shared_from_this<GtkTextInputLayer> {
public:
    enum class KeyLeft { next, previous, escape, submit };
    // Where the view whose widget had the key is (content points) and what
    // the key asks; true when the window did something with it.
    using LeftKeyHandler = std::function<bool(Rect, KeyLeft)>;

    // overlay: the GtkOverlay over the drawing area.
    explicit GtkTextInputLayer(GtkWidget* overlay) : overlay_(overlay) {}
    ~GtkTextInputLayer() override;

    // Around the drawing of one frame.
    void beginFrame();
    void endFrame();
    bool textViewDrawn(const std::shared_ptr<NSTextView>& view, Rect rect) override;
    void areaCovered(Rect rect) override;

    // The editing widget shown for view (GtkTextView, or the entry's
    // GtkText); null when none is shown yet.
    GtkWidget* editorFor(const NSTextView& view) const;
    std::size_t count() const { return entries_.size(); }
    void setLeftKeyHandler(LeftKeyHandler handler) { leftKeys_ = std::move(handler); }
    // Called after a reconcile that added, removed, hid or showed widgets:
    // the elements they stand for are presented anew (presentEditors).
    void setWidgetsChangedHandler(std::function<void()> handler) { widgetsChanged_ = std::move(handler); }
    // Names each editing widget after the text element drawn where its view
    // is (label, and hint as description); the widget, which carries the
    // text on the bus, stands for the element, which is hidden.
    void presentEditors(std::vector<AccessibilityElement>& elements);
    // Applies the last frame's reports now instead of on the next idle turn.
    void reconcile();
    // Called after each reconcile (tests wait for widgets with it).
    std::uint64_t reconciles() const { return reconciles_; }

private:
    struct Entry {
        std::weak_ptr<NSTextView> view;
        std::shared_ptr<GtkTextPeer> peer;
        Rect rect;
        bool seen = false;
        bool firstResponder = false;
        // Order of its report in the frame; whether drawn content covered
        // it in the last frame reconciled (its widget is hidden then).
        std::uint64_t order = 0;
        bool covered = false;
    };
    struct Cover {
        std::uint64_t order;
        Rect rect;
    };
    // After Return left a field editor: when its field ended editing, the
    // widget is hidden and gives up the keyboard before the next frame.
    void editingEnded(const NSTextView* key);

    GtkWidget* overlay_;
    std::map<const NSTextView*, Entry> entries_;
    std::vector<Cover> covers_;
    std::uint64_t order_ = 0;
    bool scheduled_ = false;
    std::uint64_t reconciles_ = 0;
    LeftKeyHandler leftKeys_;
    std::function<void()> widgetsChanged_;
};

}  // namespace nvk::ui
