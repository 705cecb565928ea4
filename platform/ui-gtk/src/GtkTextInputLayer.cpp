#include "nvk/ui/GtkTextInputLayer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "nvk/ContainedCall.h"
#include "nvk/NSAppearance.h"
#include "nvk/NSTextField.h"
#include "nvk/NSTextView.h"
#include "nvk/NSWindow.h"

namespace nvk::ui {

namespace {

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Code points in [from, to) of UTF-16 text.
std::size_t codePointsIn(const std::u16string& s, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    to = std::min(to, s.size());
    for (std::size_t i = from; i < to; ++i) {
        if (!(isLow(s[i]) && i > from && isHigh(s[i - 1]))) ++n;
    }
    return n;
}

std::string cssColor(const NSColor& color) {
    auto rgb = color.usingColorSpace(NSColor::ColorSpace::sRGB);
    auto k = rgb ? rgb->cgColorComponents() : std::vector<double>{};
    if (k.size() < 4) return "inherit";
    char out[96];
    std::snprintf(out, sizeof out, "rgba(%d,%d,%d,%.3f)", static_cast<int>(std::lround(k[0] * 255)),
                  static_cast<int>(std::lround(k[1] * 255)), static_cast<int>(std::lround(k[2] * 255)), k[3]);
    return out;
}

// The command a key stands for in a text view; none for keys the widget
// handles itself.
std::optional<std::string> commandFor(guint keyval, GdkModifierType state) {
    const bool shift = (state & GDK_SHIFT_MASK) != 0;
    const bool control = (state & GDK_CONTROL_MASK) != 0;
    auto move = [shift](const char* name) {
        std::string s(name);
        return shift ? s.substr(0, s.size() - 1) + "AndModifySelection:" : s;
    };
    if (control) {
        switch (gdk_keyval_to_lower(keyval)) {
            case GDK_KEY_z: return shift ? "redo:" : "undo:";
            case GDK_KEY_a: return "selectAll:";
            default: return std::nullopt;
        }
    }
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: return "insertNewline:";
        case GDK_KEY_Escape: return "cancelOperation:";
        case GDK_KEY_Tab: return "insertTab:";
        case GDK_KEY_ISO_Left_Tab: return "insertBacktab:";
        case GDK_KEY_Left: return move("moveLeft:");
        case GDK_KEY_Right: return move("moveRight:");
        case GDK_KEY_Up: return move("moveUp:");
        case GDK_KEY_Down: return move("moveDown:");
        default: return std::nullopt;
    }
}

bool isWindowFirstResponder(const NSTextView& view) {
    auto window = view.window();
    return window && window->firstResponder().get() == &view;
}

// The editor of a field that is being edited: it exists only while the
// field edits, which a click or the keyboard began.
bool editsField(const NSTextView& view) {
    auto* field = dynamic_cast<NSTextField*>(view.superview().get());
    return field && field->currentEditor().get() == &view;
}

int nextCssId() {
    static int id = 0;
    return ++id;
}

}  // namespace

// One editing widget and its link to a text view.
class GtkTextPeer final : public NSTextInputPeer, public std::enable_shared_from_this<GtkTextPeer> {
public:
    using LeaveHandler = std::function<bool(GtkTextInputLayer::KeyLeft)>;
    GtkTextPeer(const std::shared_ptr<NSTextView>& view, GtkWidget* overlay, LeaveHandler leave);
    ~GtkTextPeer() override {
        dropHeldDeletion();
        detach();
    }

    void install();
    void place(Rect rect);
    // Hidden while drawn content covers its view.
    void setCovered(bool covered);
    void detach();
    GtkWidget* editor() const { return editor_; }
    // The accessible name and description of the widget.
    void describe(const std::string& label, const std::string& hint);
    // Gives the widget the keyboard, once it is mapped if it is not yet.
    void focus();
    // Gives the mapped widget the keyboard, leaving the selection as it is.
    void grabFocus();

    void textDidEdit(NSRange range, std::size_t replacementLength, std::size_t replacedCodePoints) override;
    void selectionDidChange() override;
    void appearanceDidChange() override;
    // A hidden widget shows nothing: the view draws its text, and asks
    // for a redraw when it changes.
    bool showsText() const override { return !covered_; }
    void takeKeyboard() override { focus(); }
    void releaseKeyboard() override;

private:
    using Weak = std::weak_ptr<GtkTextPeer>;
    static Weak* weakData(gpointer p) { return static_cast<Weak*>(p); }
    gpointer newWeak() { return new Weak(weak_from_this()); }
    static void freeWeak(gpointer p, GClosure*) { delete static_cast<Weak*>(p); }

    // Positions between the model (UTF-16 units, marked text included) and
    // the widget (code points, marked text shown as preedit instead).
    std::size_t toWidget(std::size_t unit) const;
    std::size_t toModel(std::size_t codePoint) const;
    void loadText();
    void widgetInserted(const char* text, int length, std::size_t at);
    void widgetDeleted(std::size_t from, std::size_t to);
    // Applies a held deletion to the view now (no-op without one).
    void applyHeldDeletion();
    void dropHeldDeletion();
    void widgetSelectionChanged();
    void preeditChanged(const char* preedit);
    bool keyPressed(guint keyval, GdkModifierType state);
    // Every paste the widget would make itself goes through the view's
    // paste rules instead: its paste command (Control+V, Shift+Insert, its
    // context menu), a middle click's paste of the desktop's selection,
    // and a drop, which the widget takes only where the view takes text.
    void routePastes();
    void widgetPasted();
    bool middlePressed(double x, double y);
    void updateDropTarget();
    void widgetSelection(std::size_t& start, std::size_t& end) const;
    void setWidgetSelection(std::size_t start, std::size_t end);
    void widgetReplace(std::size_t at, std::size_t removed, const std::string& utf8);

    std::weak_ptr<NSTextView> view_;
    GtkWidget* overlay_;
    LeaveHandler leave_;
    std::optional<std::pair<std::string, std::string>> described_;
    GtkWidget* outer_ = nullptr;
    GtkWidget* editor_ = nullptr;
    GtkTextBuffer* buffer_ = nullptr;
    GtkCssProvider* css_ = nullptr;
    std::string loadedCss_;
    std::string cssClass_;
    bool single_ = false;
    bool focusOnMap_ = false;
    // Depth of edits and selections this peer applies to the widget.
    int applying_ = 0;
    bool composing_ = false;
    bool covered_ = false;
    // The view's marked text, which the widget shows as its own preedit.
    NSRange hidden_{NSNotFound, 0};
    std::size_t hiddenCodePoints_ = 0;
    // The widget replaces a selection as a deletion and then an insertion
    // (typing over it, a paste). The deletion (widget positions) waits
    // until the end of the current main-loop dispatch, so that an
    // insertion at its place makes the two one replacement: the view, and
    // whatever it is bound to, sees one edit instead of an empty text
    // first. The widget keeps the text until the view applies the edit.
    struct HeldDeletion {
        std::size_t from;
        std::size_t to;
    };
    std::optional<HeldDeletion> heldDeletion_;
    guint heldDeletionSource_ = 0;
};

GtkTextPeer::GtkTextPeer(const std::shared_ptr<NSTextView>& view, GtkWidget* overlay, LeaveHandler leave)
    : view_(view), overlay_(overlay), leave_(std::move(leave)) {
    const auto* container = view->textContainer().get();
    single_ = view->isFieldEditor() && container && container->maximumNumberOfLines() == 1;
    cssClass_ = "nvk-text-" + std::to_string(nextCssId());
    if (single_) {
        // An entry, unframed by the style sheet below: GTK 4.8 gives a
        // reader the text, caret and focus of an editable that delegates to
        // a GtkText, never of a bare GtkText. The GtkText inside edits.
        outer_ = gtk_entry_new();
        editor_ = GTK_WIDGET(gtk_editable_get_delegate(GTK_EDITABLE(outer_)));
        gtk_accessible_update_property(GTK_ACCESSIBLE(outer_), GTK_ACCESSIBLE_PROPERTY_MULTI_LINE, FALSE, -1);
        gtk_widget_add_css_class(outer_, cssClass_.c_str());
    } else {
        editor_ = gtk_text_view_new();
        buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor_));
        // The view's undo manager keeps the history.
        gtk_text_buffer_set_enable_undo(buffer_, FALSE);
        outer_ = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(outer_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(outer_), editor_);
        gtk_widget_add_css_class(outer_, cssClass_.c_str());
        gtk_widget_add_css_class(editor_, cssClass_.c_str());
    }
    gtk_widget_set_halign(outer_, GTK_ALIGN_START);
    gtk_widget_set_valign(outer_, GTK_ALIGN_START);
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), outer_);
}

void GtkTextPeer::install() {
    if (buffer_) {
        g_signal_connect_data(buffer_, "insert-text",
                              G_CALLBACK(contained([](GtkTextBuffer* b, GtkTextIter* at, const char* text, int length, gpointer d) {
                                  auto p = weakData(d)->lock();
                                  if (!p || p->applying_) return;
                                  g_signal_stop_emission_by_name(b, "insert-text");
                                  p->widgetInserted(text, length, gtk_text_iter_get_offset(at));
                              })),
                              newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
        g_signal_connect_data(buffer_, "delete-range",
                              G_CALLBACK(contained([](GtkTextBuffer* b, GtkTextIter* from, GtkTextIter* to, gpointer d) {
                                  auto p = weakData(d)->lock();
                                  if (!p || p->applying_) return;
                                  g_signal_stop_emission_by_name(b, "delete-range");
                                  auto a = static_cast<std::size_t>(gtk_text_iter_get_offset(from));
                                  auto z = static_cast<std::size_t>(gtk_text_iter_get_offset(to));
                                  p->widgetDeleted(std::min(a, z), std::max(a, z));
                              })),
                              newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
        g_signal_connect_data(buffer_, "mark-set",
                              G_CALLBACK(contained([](GtkTextBuffer* b, GtkTextIter*, GtkTextMark* mark, gpointer d) {
                                  auto p = weakData(d)->lock();
                                  if (!p || p->applying_) return;
                                  if (mark != gtk_text_buffer_get_insert(b) && mark != gtk_text_buffer_get_selection_bound(b))
                                      return;
                                  p->widgetSelectionChanged();
                              })),
                              newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
    } else {
        g_signal_connect_data(editor_, "insert-text",
                              G_CALLBACK(contained([](GtkEditable* e, const char* text, int length, int* position, gpointer d) {
                                  auto p = weakData(d)->lock();
                                  if (!p || p->applying_) return;
                                  g_signal_stop_emission_by_name(e, "insert-text");
                                  p->widgetInserted(text, length, static_cast<std::size_t>(*position));
                                  *position = gtk_editable_get_position(e);
                              })),
                              newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
        g_signal_connect_data(editor_, "delete-text",
                              G_CALLBACK(contained([](GtkEditable* e, int from, int to, gpointer d) {
                                  auto p = weakData(d)->lock();
                                  if (!p || p->applying_) return;
                                  g_signal_stop_emission_by_name(e, "delete-text");
                                  if (to < 0) to = static_cast<int>(g_utf8_strlen(gtk_editable_get_text(e), -1));
                                  p->widgetDeleted(static_cast<std::size_t>(std::min(from, to)),
                                                   static_cast<std::size_t>(std::max(from, to)));
                              })),
                              newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
        for (const char* property : {"notify::cursor-position", "notify::selection-bound"}) {
            g_signal_connect_data(editor_, property, G_CALLBACK(contained([](GObject*, GParamSpec*, gpointer d) {
                                      auto p = weakData(d)->lock();
                                      if (p && !p->applying_) p->widgetSelectionChanged();
                                  })),
                                  newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
        }
    }
    g_signal_connect_data(editor_, "preedit-changed", G_CALLBACK(contained([](GtkWidget*, const char* preedit, gpointer d) {
                              if (auto p = weakData(d)->lock()) p->preeditChanged(preedit);
                          })),
                          newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});

    g_signal_connect_data(editor_, "map", G_CALLBACK(contained([](GtkWidget*, gpointer d) {
                              auto p = weakData(d)->lock();
                              if (!p || !p->focusOnMap_) return;
                              p->focusOnMap_ = false;
                              p->grabFocus();
                          })),
                          newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});

    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect_data(keys, "key-pressed",
                          G_CALLBACK(contained([](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer d) -> gboolean {
                              auto p = weakData(d)->lock();
                              return p && p->keyPressed(keyval, state) ? TRUE : FALSE;
                          })),
                          newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
    gtk_widget_add_controller(editor_, keys);

    // Both widgets hand every paste to the view, whose paste rules (a
    // content-pasting view's included) decide what goes in.
    routePastes();
    loadText();
    appearanceDidChange();
}

void GtkTextPeer::routePastes() {
    g_signal_connect_data(editor_, "paste-clipboard", G_CALLBACK(contained([](GtkWidget* w, gpointer d) {
                              g_signal_stop_emission_by_name(w, "paste-clipboard");
                              if (auto p = weakData(d)->lock()) p->widgetPasted();
                          })),
                          newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
    // Ahead of the widget's own press handling, which would paste the
    // selection itself.
    GtkGesture* middle = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(middle), GDK_BUTTON_MIDDLE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(middle), GTK_PHASE_CAPTURE);
    g_signal_connect_data(middle, "pressed", G_CALLBACK(contained([](GtkGestureClick* g, int, double x, double y, gpointer d) {
                              auto p = weakData(d)->lock();
                              if (p && p->middlePressed(x, y)) gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                          })),
                          newWeak(), &GtkTextPeer::freeWeak, GConnectFlags{});
    gtk_widget_add_controller(editor_, GTK_EVENT_CONTROLLER(middle));
}

void GtkTextPeer::widgetPasted() {
    auto view = view_.lock();
    applyHeldDeletion();
    if (view && !view->hasMarkedText()) view->performCommand("paste:");
}

bool GtkTextPeer::middlePressed(double x, double y) {
    auto view = view_.lock();
    if (!view || !editor_) return false;
    gboolean primaryPaste = FALSE;
    g_object_get(gtk_widget_get_settings(editor_), "gtk-enable-primary-paste", &primaryPaste, nullptr);
    // Without the desktop's middle-click paste the widget's own handling
    // (no paste) stands.
    if (!primaryPaste) return false;
    applyHeldDeletion();
    if (!view->isEditable() || view->hasMarkedText()) return true;
    // The selection goes in where the click is: a multi-line widget tells
    // the place; a one-line one, whose scrolling is its own, takes it at
    // the caret.
    if (buffer_) {
        int bx = 0, by = 0;
        gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(editor_), GTK_TEXT_WINDOW_WIDGET, static_cast<int>(x),
                                              static_cast<int>(y), &bx, &by);
        // Past the text, the nearest place.
        GtkTextIter at;
        gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(editor_), &at, bx, by);
        view->setSelectedRange({toModel(static_cast<std::size_t>(gtk_text_iter_get_offset(&at))), 0});
    }
    view->performCommand("pasteSelection:");
    return true;
}

// The widget's own drop target inserts dropped text as typing: it stays
// on only where the view takes dropped text.
void GtkTextPeer::updateDropTarget() {
    auto view = view_.lock();
    if (!view || !editor_) return;
    const auto types = view->acceptableDragTypes();
    const bool takesText = std::find(types.begin(), types.end(), kPasteboardTypeString) != types.end();
    GListModel* controllers = gtk_widget_observe_controllers(editor_);
    const guint n = g_list_model_get_n_items(controllers);
    for (guint i = 0; i < n; ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_DROP_TARGET(controller) || GTK_IS_DROP_TARGET_ASYNC(controller)) {
            const GtkPropagationPhase phase = takesText ? GTK_PHASE_BUBBLE : GTK_PHASE_NONE;
            if (gtk_event_controller_get_propagation_phase(controller) != phase)
                gtk_event_controller_set_propagation_phase(controller, phase);
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

void GtkTextPeer::detach() {
    applyHeldDeletion();
    if (auto view = view_.lock(); view && view->inputPeer().get() == this) view->setInputPeer(nullptr);
    view_.reset();
    if (outer_) {
        // The keyboard goes back to the content, not to no widget at all.
        if (editor_ && gtk_widget_has_focus(editor_)) {
            if (GtkWidget* content = gtk_overlay_get_child(GTK_OVERLAY(overlay_))) gtk_widget_grab_focus(content);
        }
        gtk_overlay_remove_overlay(GTK_OVERLAY(overlay_), outer_);
        outer_ = editor_ = nullptr;
        buffer_ = nullptr;
    }
    if (css_) {
        gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_));
        g_object_unref(css_);
        css_ = nullptr;
    }
}

// GTK's one-line widget selects all its text as it takes the keyboard
// (gtk-entry-select-on-focus). Here the view's selection is the truth: a
// click has already put the caret at its point, and focus the keyboard
// moved in has selected what the desktop would. Taken otherwise, a click
// on a field's padding would replace its text with the next key.
void GtkTextPeer::grabFocus() {
    if (single_) gtk_text_grab_focus_without_selecting(GTK_TEXT(editor_));
    else gtk_widget_grab_focus(editor_);
}

void GtkTextPeer::focus() {
    if (!editor_) return;
    if (gtk_widget_get_mapped(editor_)) {
        grabFocus();
    } else {
        focusOnMap_ = true;
    }
}

void GtkTextPeer::releaseKeyboard() {
    focusOnMap_ = false;
    if (!editor_ || !gtk_widget_has_focus(editor_)) return;
    if (GtkWidget* content = gtk_overlay_get_child(GTK_OVERLAY(overlay_))) gtk_widget_grab_focus(content);
}

void GtkTextPeer::setCovered(bool covered) {
    covered_ = covered;
    if (outer_) gtk_widget_set_visible(outer_, !covered);
}

void GtkTextPeer::place(Rect rect) {
    if (!outer_) return;
    if (single_) {
        // The entry covers the text line only, unpadded: a press on an
        // entry's padding reaches no widget that acts on it, while the
        // content under the inset takes it for the view.
        if (auto view = view_.lock()) {
            const auto* container = view->textContainer().get();
            const double padding = container ? container->lineFragmentPadding() : 0;
            const Size inset = view->textContainerInset();
            const double dx = std::min(inset.width + padding, rect.width() / 2);
            const double dy = std::min(inset.height, rect.height() / 2);
            rect = Rect(rect.minX() + dx, rect.minY() + dy, rect.width() - 2 * dx, rect.height() - 2 * dy);
        }
    }
    const int x = static_cast<int>(std::lround(std::max(0.0, rect.minX())));
    const int y = static_cast<int>(std::lround(std::max(0.0, rect.minY())));
    const int w = std::max(1, static_cast<int>(std::lround(rect.width())));
    const int h = std::max(1, static_cast<int>(std::lround(rect.height())));
    if (gtk_widget_get_margin_start(outer_) != x) gtk_widget_set_margin_start(outer_, x);
    if (gtk_widget_get_margin_top(outer_) != y) gtk_widget_set_margin_top(outer_, y);
    int cw = 0, ch = 0;
    gtk_widget_get_size_request(outer_, &cw, &ch);
    if (cw != w || ch != h) gtk_widget_set_size_request(outer_, w, h);
}

std::size_t GtkTextPeer::toWidget(std::size_t unit) const {
    auto view = view_.lock();
    const auto* storage = view ? view->textStorage() : nullptr;
    if (!storage) return 0;
    const std::u16string& s = storage->utf16();
    if (hidden_.location == NSNotFound || unit <= hidden_.location) return codePointsIn(s, 0, unit);
    if (unit < hidden_.end()) return codePointsIn(s, 0, hidden_.location);
    return codePointsIn(s, 0, unit) - hiddenCodePoints_;
}

std::size_t GtkTextPeer::toModel(std::size_t codePoint) const {
    auto view = view_.lock();
    const auto* storage = view ? view->textStorage() : nullptr;
    if (!storage) return 0;
    const std::u16string& s = storage->utf16();
    std::size_t i = 0;
    for (std::size_t n = 0; n < codePoint && i < s.size(); ++n) {
        if (i == hidden_.location) i = hidden_.end();
        if (i >= s.size()) break;
        i += isHigh(s[i]) && i + 1 < s.size() && isLow(s[i + 1]) ? 2 : 1;
    }
    return std::min(i, s.size());
}

void GtkTextPeer::widgetReplace(std::size_t at, std::size_t removed, const std::string& utf8) {
    ++applying_;
    if (buffer_) {
        GtkTextIter a, z;
        gtk_text_buffer_get_iter_at_offset(buffer_, &a, static_cast<int>(at));
        gtk_text_buffer_get_iter_at_offset(buffer_, &z, static_cast<int>(at + removed));
        if (removed > 0) gtk_text_buffer_delete(buffer_, &a, &z);
        if (!utf8.empty()) gtk_text_buffer_insert(buffer_, &a, utf8.data(), static_cast<int>(utf8.size()));
    } else if (editor_) {
        if (removed > 0) gtk_editable_delete_text(GTK_EDITABLE(editor_), static_cast<int>(at), static_cast<int>(at + removed));
        int position = static_cast<int>(at);
        if (!utf8.empty()) gtk_editable_insert_text(GTK_EDITABLE(editor_), utf8.data(), static_cast<int>(utf8.size()), &position);
    }
    --applying_;
}

void GtkTextPeer::loadText() {
    auto view = view_.lock();
    if (!view || !editor_) return;
    dropHeldDeletion();
    ++applying_;
    const std::string text = view->string();
    if (buffer_) {
        gtk_text_buffer_set_text(buffer_, text.data(), static_cast<int>(text.size()));
    } else {
        gtk_editable_set_text(GTK_EDITABLE(editor_), text.c_str());
    }
    hidden_ = {NSNotFound, 0};
    --applying_;
    selectionDidChange();
}

void GtkTextPeer::textDidEdit(NSRange range, std::size_t length, std::size_t replaced) {
    auto view = view_.lock();
    const auto* storage = view ? view->textStorage() : nullptr;
    if (!storage || !editor_) return;
    // The view's text changed from elsewhere before a held deletion was
    // applied: its widget positions no longer name the same text.
    dropHeldDeletion();
    const bool hadHidden = hidden_.location != NSNotFound;
    const bool overHidden = hadHidden && range.location <= hidden_.end() && range.end() >= hidden_.location &&
                            (range.length > 0 || range.location == hidden_.location);
    // Where the edit starts in the widget: the prefix before it is unchanged.
    const std::size_t at = hadHidden && range.location > hidden_.location
                               ? codePointsIn(storage->utf16(), 0, range.location) - hiddenCodePoints_
                               : codePointsIn(storage->utf16(), 0, range.location);
    const std::size_t removed = overHidden ? replaced - std::min(replaced, hiddenCodePoints_) : replaced;
    if (composing_) {
        // Composition stays in the widget's preedit; only text the marked
        // text took the place of leaves the widget.
        if (removed > 0) widgetReplace(at, removed, {});
        hidden_ = length > 0 ? NSRange{range.location, length} : NSRange{NSNotFound, 0};
        hiddenCodePoints_ = codePointsIn(storage->utf16(), range.location, range.location + length);
        return;
    }
    if (overHidden) {
        hidden_ = {NSNotFound, 0};
        hiddenCodePoints_ = 0;
    } else if (hadHidden && range.end() <= hidden_.location) {
        hidden_.location = hidden_.location + length - range.length;
    }
    const std::u16string inserted = storage->utf16().substr(range.location, length);
    widgetReplace(at, removed, utf8FromUTF16(inserted));
}

void GtkTextPeer::widgetSelection(std::size_t& start, std::size_t& end) const {
    if (buffer_) {
        GtkTextIter a, z;
        gtk_text_buffer_get_selection_bounds(buffer_, &a, &z);
        if (!gtk_text_buffer_get_selection_bounds(buffer_, &a, &z)) {
            gtk_text_buffer_get_iter_at_mark(buffer_, &a, gtk_text_buffer_get_insert(buffer_));
            z = a;
        }
        start = static_cast<std::size_t>(gtk_text_iter_get_offset(&a));
        end = static_cast<std::size_t>(gtk_text_iter_get_offset(&z));
    } else {
        int a = 0, z = 0;
        if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(editor_), &a, &z)) a = z = gtk_editable_get_position(GTK_EDITABLE(editor_));
        start = static_cast<std::size_t>(std::min(a, z));
        end = static_cast<std::size_t>(std::max(a, z));
    }
}

void GtkTextPeer::setWidgetSelection(std::size_t start, std::size_t end) {
    ++applying_;
    if (buffer_) {
        GtkTextIter a, z;
        gtk_text_buffer_get_iter_at_offset(buffer_, &a, static_cast<int>(start));
        gtk_text_buffer_get_iter_at_offset(buffer_, &z, static_cast<int>(end));
        gtk_text_buffer_select_range(buffer_, &z, &a);
        gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(editor_), gtk_text_buffer_get_insert(buffer_));
    } else {
        gtk_editable_select_region(GTK_EDITABLE(editor_), static_cast<int>(start), static_cast<int>(end));
    }
    --applying_;
}

void GtkTextPeer::selectionDidChange() {
    auto view = view_.lock();
    if (!view || !editor_ || applying_ || composing_) return;
    const NSRange s = view->selectedRange();
    const std::size_t a = toWidget(s.location);
    const std::size_t z = toWidget(s.end());
    std::size_t ca = 0, cz = 0;
    widgetSelection(ca, cz);
    if (ca != a || cz != z) setWidgetSelection(a, z);
}

void GtkTextPeer::widgetInserted(const char* text, int length, std::size_t at) {
    auto view = view_.lock();
    if (!view) return;
    const std::string utf8(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
    // An insertion where a held deletion is replaces that text in one edit.
    if (heldDeletion_ && at >= heldDeletion_->from && at <= heldDeletion_->to && !view->hasMarkedText()) {
        const HeldDeletion held = *heldDeletion_;
        dropHeldDeletion();
        const std::size_t a = toModel(held.from);
        const std::size_t z = toModel(held.to);
        view->insertText(utf8, {a, z - a});
        return;
    }
    if (heldDeletion_) {
        const HeldDeletion held = *heldDeletion_;
        applyHeldDeletion();
        if (at > held.to) at -= held.to - held.from;
    }
    // A commit replaces the composition; other text goes where the widget put it.
    if (view->hasMarkedText()) {
        view->insertText(utf8);
    } else {
        const std::size_t unit = toModel(at);
        view->insertText(utf8, {unit, 0});
    }
}

void GtkTextPeer::widgetDeleted(std::size_t from, std::size_t to) {
    auto view = view_.lock();
    if (!view || from == to) return;
    applyHeldDeletion();
    heldDeletion_ = HeldDeletion{from, to};
    if (heldDeletionSource_ != 0) return;
    heldDeletionSource_ = g_idle_add_full(
        G_PRIORITY_HIGH,
        contained([](gpointer d) -> gboolean {
            if (auto p = weakData(d)->lock()) {
                p->heldDeletionSource_ = 0;
                p->applyHeldDeletion();
            }
            return G_SOURCE_REMOVE;
        }),
        newWeak(), [](gpointer d) { delete weakData(d); });
}

void GtkTextPeer::dropHeldDeletion() {
    heldDeletion_.reset();
    if (heldDeletionSource_ != 0) g_source_remove(std::exchange(heldDeletionSource_, 0));
}

void GtkTextPeer::applyHeldDeletion() {
    if (!heldDeletion_) return;
    const HeldDeletion held = *heldDeletion_;
    dropHeldDeletion();
    auto view = view_.lock();
    if (!view) return;
    const std::size_t a = toModel(held.from);
    const std::size_t z = toModel(held.to);
    view->insertText(std::string_view(), {a, z - a});
}

void GtkTextPeer::widgetSelectionChanged() {
    auto view = view_.lock();
    if (!view || composing_) return;
    applyHeldDeletion();
    std::size_t a = 0, z = 0;
    widgetSelection(a, z);
    const std::size_t ma = toModel(a);
    const std::size_t mz = toModel(z);
    ++applying_;
    view->setSelectedRange({ma, mz - ma});
    --applying_;
}

void GtkTextPeer::preeditChanged(const char* preedit) {
    auto view = view_.lock();
    if (!view) return;
    applyHeldDeletion();
    const std::string text = preedit ? preedit : "";
    composing_ = true;
    if (!text.empty()) {
        const std::size_t units = utf16FromUTF8(text).size();
        view->setMarkedText(text, {units, 0}, {NSNotFound, 0});
    } else if (view->hasMarkedText()) {
        view->setMarkedText(std::string_view(), {0, 0}, {NSNotFound, 0});
    }
    composing_ = false;
    if (text.empty()) view->unmarkText();
}

void GtkTextPeer::describe(const std::string& label, const std::string& hint) {
    if (!editor_ || (described_ && described_->first == label && described_->second == hint)) return;
    described_ = {label, hint};
    // The entry is the element of a one-line widget; its GtkText is not on the bus.
    GtkAccessible* a = GTK_ACCESSIBLE(single_ ? outer_ : editor_);
    gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    if (hint.empty()) gtk_accessible_reset_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    else gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, hint.c_str(), -1);
}

bool GtkTextPeer::keyPressed(guint keyval, GdkModifierType state) {
    auto view = view_.lock();
    applyHeldDeletion();
    // Keys belong to the input method while it composes.
    if (!view || view->hasMarkedText()) return false;
    using KeyLeft = GtkTextInputLayer::KeyLeft;
    const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
    const bool backward = keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK) != 0;
    // The keyboard leaves the text view for the focus order.
    auto leave = [&](KeyLeft how) {
        if (!leave_ || !leave_(how) || how == KeyLeft::escape) return;
        if (auto window = view->window(); window && window->firstResponder().get() == view.get())
            window->makeFirstResponder(nullptr);
    };
    // As in GTK's own text view, Control-Tab leaves a view that takes Tab.
    if (tab && (state & GDK_CONTROL_MASK)) {
        leave(backward ? KeyLeft::previous : KeyLeft::next);
        return true;
    }
    auto command = commandFor(keyval, state);
    if (!command) return false;
    if (view->performCommand(*command)) return true;
    // Nothing in the view took it: it goes on to the window.
    if (*command == "cancelOperation:") {
        leave(KeyLeft::escape);
    } else if (view->isFieldEditor() && (*command == "insertTab:" || *command == "insertBacktab:")) {
        leave(*command == "insertBacktab:" ? KeyLeft::previous : KeyLeft::next);
    } else if (view->isFieldEditor() && *command == "insertNewline:") {
        // Return a one-line view left to its window: the default action.
        leave(KeyLeft::submit);
    }
    return true;
}

void GtkTextPeer::appearanceDidChange() {
    auto view = view_.lock();
    if (!view || !editor_) return;
    const NSFont font = view->font().value_or(NSFont::systemFont(13));
    PangoFontDescription* d = font.newPangoFontDescription();
    const int weight = pango_font_description_get_weight(d);
    const bool italic = pango_font_description_get_style(d) == PANGO_STYLE_ITALIC;
    pango_font_description_free(d);
    const auto* container = view->textContainer().get();
    const double padding = container ? container->lineFragmentPadding() : 0;
    const Size inset = view->textContainerInset();
    const std::string c = "." + cssClass_;
    // Dynamic colours resolve as the view draws them: under its own
    // effective appearance, not the thread's current one (light outside
    // a drawing pass).
    std::string textColor, caret, selection;
    view->effectiveAppearance().performAsCurrentDrawingAppearance([&] {
        textColor = cssColor(view->textColor());
        caret = cssColor(view->insertionPointColor());
        selection = cssColor(view->selectedTextBackgroundColor());
    });
    std::string css;
    // One point is one pixel in the layer's drawing.
    css += c + ", " + c + " text { font-family: \"" + font.familyName() + "\"; font-size: " +
           std::to_string(font.pointSize()) + "px; font-weight: " + std::to_string(weight) +
           "; font-style: " + (italic ? "italic" : "normal") +
           // Digits being edited keep the widths they are drawn with.
           "; font-feature-settings: " + (font.hasMonospacedDigits() ? "\"tnum\" 1" : "normal") +
           "; color: " + textColor + "; caret-color: " + caret +
           "; background: none; border: none; box-shadow: none; outline: none; min-height: 0; }\n";
    css += c + " selection, " + c + " text selection { background-color: " + selection + "; color: " + textColor +
           "; }\n";
    if (single_) css += c + " { padding: 0; }\n";
    // Loading a style sheet restyles and lays out the widget again even
    // when it says the same.
    if (css != loadedCss_) {
        gtk_css_provider_load_from_data(css_, css.data(), static_cast<gssize>(css.size()));
        loadedCss_ = std::move(css);
    }
    if (buffer_) {
        auto* tv = GTK_TEXT_VIEW(editor_);
        const int side = static_cast<int>(std::lround(inset.width + padding));
        const int vertical = static_cast<int>(std::lround(inset.height));
        gtk_text_view_set_left_margin(tv, side);
        gtk_text_view_set_right_margin(tv, side);
        gtk_text_view_set_top_margin(tv, vertical);
        gtk_text_view_set_bottom_margin(tv, vertical);
        gtk_text_view_set_editable(tv, view->isEditable());
        gtk_text_view_set_cursor_visible(tv, view->isSelectable());
        const NSLineBreakMode mode = container ? container->lineBreakMode() : NSLineBreakMode::byWordWrapping;
        gtk_text_view_set_wrap_mode(tv, mode == NSLineBreakMode::byWordWrapping   ? GTK_WRAP_WORD_CHAR
                                        : mode == NSLineBreakMode::byCharWrapping ? GTK_WRAP_CHAR
                                                                                  : GTK_WRAP_NONE);
    } else {
        gtk_editable_set_editable(GTK_EDITABLE(editor_), view->isEditable());
    }
    updateDropTarget();
    // A new container brings other text.
    const std::string text = view->string();
    if (!composing_) {
        std::string shown;
        if (buffer_) {
            GtkTextIter a, z;
            gtk_text_buffer_get_bounds(buffer_, &a, &z);
            char* t = gtk_text_buffer_get_text(buffer_, &a, &z, TRUE);
            shown = t;
            g_free(t);
        } else {
            shown = gtk_editable_get_text(GTK_EDITABLE(editor_));
        }
        if (hidden_.location == NSNotFound && shown != text) loadText();
    }
}

GtkTextInputLayer::~GtkTextInputLayer() {
    for (auto& [key, entry] : entries_) {
        if (entry.peer) entry.peer->detach();
    }
}

void GtkTextInputLayer::beginFrame() {
    for (auto& [key, entry] : entries_) entry.seen = false;
    covers_.clear();
    order_ = 0;
}

bool GtkTextInputLayer::textViewDrawn(const std::shared_ptr<NSTextView>& view, Rect rect) {
    auto& entry = entries_[view.get()];
    entry.view = view;
    entry.rect = rect;
    entry.seen = true;
    entry.order = ++order_;
    // A covered view's widget is hidden: the view shows its own text.
    return !entry.covered;
}

void GtkTextInputLayer::areaCovered(Rect rect) { covers_.push_back({++order_, rect}); }

void GtkTextInputLayer::endFrame() {
    if (scheduled_ || entries_.empty()) return;
    scheduled_ = true;
    // Widgets are added and moved outside the frame being drawn.
    auto* weak = new std::weak_ptr<GtkTextInputLayer>(weak_from_this());
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        contained([](gpointer data) -> gboolean {
            if (auto layer = static_cast<std::weak_ptr<GtkTextInputLayer>*>(data)->lock()) layer->reconcile();
            return G_SOURCE_REMOVE;
        }),
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<GtkTextInputLayer>*>(data); });
}

void GtkTextInputLayer::reconcile() {
    scheduled_ = false;
    bool coverageChanged = false;
    bool widgetsChanged = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto view = it->second.view.lock();
        if (!view || !it->second.seen) {
            if (it->second.peer) it->second.peer->detach();
            it = entries_.erase(it);
            widgetsChanged = true;
            continue;
        }
        // The keyboard goes to the widget of the view that takes it: the
        // editor of a field exists only while the field is being edited, so
        // its widget takes the keyboard when it appears, and any view's
        // widget when its view becomes the window's first responder. Other
        // views (a one-line text view is a field editor too) take it only
        // then: one appearing leaves the keyboard where it was.
        const bool first = isWindowFirstResponder(*view);
        bool focus = first && !it->second.firstResponder;
        if (!it->second.peer) {
            std::weak_ptr<GtkTextInputLayer> weakLayer = weak_from_this();
            const NSTextView* key = view.get();
            it->second.peer = std::make_shared<GtkTextPeer>(view, overlay_, [weakLayer, key](KeyLeft how) {
                auto layer = weakLayer.lock();
                if (!layer || !layer->leftKeys_) return false;
                auto found = layer->entries_.find(key);
                if (found == layer->entries_.end()) return false;
                // A copy: the handler may change the layer.
                auto handler = layer->leftKeys_;
                const bool handled = handler(found->second.rect, how);
                if (how == KeyLeft::submit) layer->editingEnded(key);
                return handled;
            });
            view->setInputPeer(it->second.peer);
            it->second.peer->install();
            widgetsChanged = true;
            focus = focus || editsField(*view);
        }
        // Drawn over after the view was: its widget must not show through.
        const Rect& r = it->second.rect;
        bool covered = false;
        for (const auto& c : covers_)
            covered = covered || (c.order > it->second.order && c.rect.minX() < r.maxX() && r.minX() < c.rect.maxX() &&
                                  c.rect.minY() < r.maxY() && r.minY() < c.rect.maxY());
        if (covered != it->second.covered) {
            it->second.covered = covered;
            it->second.peer->setCovered(covered);
            coverageChanged = true;
            // Uncovered again: the keyboard goes back to the first responder's widget.
            focus = focus || (!covered && first);
        }
        it->second.firstResponder = first;
        it->second.peer->place(it->second.rect);
        if (focus && !covered) it->second.peer->focus();
        ++it;
    }
    ++reconciles_;
    // The views whose widgets were hidden or shown draw their text anew.
    if (coverageChanged) {
        if (GtkWidget* area = gtk_overlay_get_child(GTK_OVERLAY(overlay_))) gtk_widget_queue_draw(area);
    }
    // The elements the widgets stand for change with them, without a new frame.
    if ((widgetsChanged || coverageChanged) && widgetsChanged_) {
        auto handler = widgetsChanged_;
        handler();
    }
}

void GtkTextInputLayer::editingEnded(const NSTextView* key) {
    auto found = entries_.find(key);
    if (found == entries_.end() || !found->second.peer) return;
    auto& entry = found->second;
    auto view = entry.view.lock();
    if (view && view->superview()) return;
    // A field whose editing ended lets its widget go at once, not at the
    // next frame: a click right after is the field's and starts editing
    // again, and the widget then takes the keyboard as it shows.
    entry.peer->releaseKeyboard();
    entry.peer->setCovered(true);
    entry.covered = true;
    entry.firstResponder = false;
}

void GtkTextInputLayer::presentEditors(std::vector<AccessibilityElement>& elements) {
    for (auto& [key, entry] : entries_) {
        // A covered view's widget is hidden: its element stays.
        if (!entry.peer || !entry.peer->editor() || entry.covered) continue;
        const Point c = entry.rect.center();
        for (auto& e : elements) {
            const bool text = e.role == AccessibilityRole::textField || e.role == AccessibilityRole::textArea ||
                              e.isSearchField;
            if (!text || e.isHidden || !(e.frame.minX() <= c.x && c.x <= e.frame.maxX() && e.frame.minY() <= c.y &&
                                         c.y <= e.frame.maxY()))
                continue;
            entry.peer->describe(e.label, e.hint);
            e.isHidden = true;
            break;
        }
    }
}

GtkWidget* GtkTextInputLayer::editorFor(const NSTextView& view) const {
    auto it = entries_.find(&view);
    return it != entries_.end() && it->second.peer ? it->second.peer->editor() : nullptr;
}

}  // namespace nvk::ui
