/*
 * Shows text that draws itself while idle and hands it to an NSTextView while the user edits. A
 * click or focus leads to beginEditing, which loads value_ into the editor and adds it as a
 * subview; EditorDelegate writes each change back to value_, and endEditing takes the final text
 * and removes the editor. The editing_ flag decides who paints the text, so it has to agree with
 * whether the editor is in place. Measuring, drawing and the editor each set up their own text
 * container, and a change to the settings of one must be matched in the others.
 */
#include "nvk/NSTextField.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "nvk/NSWindow.h"

#include <cmath>

namespace nvk {

namespace {
// Space between a bezel and the text.
constexpr double kBezelInset = 3;
// Used by the editor, the measuring container and drawRect alike; a different value in one of them
// would shift the text sideways when editing starts or ends.
constexpr double kLinePadding = 2;
}  // namespace

// Carries the editor's callbacks to the field. It is held by shared_ptr and may outlive the field,
// so the back pointer is a raw one that detach() clears, and each callback checks it first.
class NSTextField::EditorDelegate : public NSTextViewDelegate {
public:
    explicit EditorDelegate(NSTextField& field) : field_(&field) {}
    void detach() { field_ = nullptr; }

    // Writes value_ directly instead of calling setAttributedStringValue, since the text comes
    // from the editor and need not be compared with it or sent back.
    void textDidChange(NSTextView& view) override {
        if (!field_) return;
        field_->value_ = view.attributedText();
        if (auto d = field_->delegate()) d->controlTextDidChange(*field_);
    }
    // Returning true stops the editor's own handling. The field's delegate is asked first; if it
    // takes Return or Tab, neither the action nor endEditing runs. Returning false lets NSTextView
    // go on, and as a field editor it then reports those keys as not taken.
    bool textViewDoCommandBySelector(NSTextView& view, std::string_view selector) override {
        if (!field_) return false;
        if (auto d = field_->delegate(); d && d->controlTextViewDoCommandBySelector(*field_, view, selector)) return true;
        // Return ends the line's editing: the field's action first, then the
        // key goes on to the window, whose default action runs.
        if (selector == "insertNewline:") {
            // Holds the field until this block ends. If the action drops the last other owner, the
            // field would otherwise be destroyed while sendAction is still running on it.
            auto keep = field_->weak_from_this().lock();
            field_->sendAction();
            // The action may have released the field.
            if (field_) field_->endEditing();
            return false;
        }
        // Editing ends; the key goes on to the window, which moves focus
        // to the next or previous control.
        if (selector == "insertTab:" || selector == "insertBacktab:") {
            field_->endEditing();
            return false;
        }
        return false;
    }

private:
    NSTextField* field_;
};

std::shared_ptr<NSTextField> NSTextField::make(Rect frame) { return std::make_shared<NSTextField>(frame); }

std::shared_ptr<NSTextField> NSTextField::labelWithString(std::string text) {
    auto field = make();
    field->setStringValue(text);
    field->editable_ = false;
    field->selectable_ = false;
    field->bezeled_ = false;
    field->drawsBackground_ = false;
    // With a value other than 1, drawRect lays the text out in the field's width, so a label that
    // is later narrowed wraps instead of being cut.
    field->maximumLines_ = 0;
    field->lineBreakMode_ = NSLineBreakMode::byWordWrapping;
    // Measured last, because the result depends on the bezel, line limit and text set above.
    field->setFrameSize(field->intrinsicContentSize());
    return field;
}

std::shared_ptr<NSTextField> NSTextField::textFieldWithString(std::string text) {
    auto field = make();
    field->setStringValue(text);
    Size size = field->intrinsicContentSize();
    // The lower limit leaves room to type when the text is short: a measured width of 40 becomes
    // 96, while 150 stays 150.
    field->setFrameSize({std::max(size.width, 96.0), size.height});
    return field;
}

NSTextField::NSTextField(Rect frame) : NSView(frame) {
    setAccessibilityElement(true);
    setAccessibilityRole("AXTextField");
}

void NSTextField::setEditable(bool editable) {
    editable_ = editable;
    // A label reads as text, an editable box as one line to type in.
    setAccessibilityRole(editable ? "AXTextField" : "AXStaticText");
}

NSTextField::~NSTextField() {
    // Others may still hold the editor or its delegate; after this their callbacks return without
    // touching the field.
    if (editorDelegate_) editorDelegate_->detach();
}

void NSTextField::setStringValue(std::string_view text) {
    setAttributedStringValue(NSAttributedString(text, {{std::string(kFontAttributeName), richTextFont(font_)}}));
}

void NSTextField::setAttributedStringValue(const NSAttributedString& text) {
    value_ = text;
    // Equal text is not written again, because setAttributedText would drop a composition in
    // progress and close the typing undo group. This matters when a delegate sets the same value
    // from inside controlTextDidChange.
    if (editing_ && editor_ && editor_->attributedText() != text) editor_->setAttributedText(text);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSTextField::setPlaceholderString(std::optional<std::string> placeholder) {
    placeholder_ = std::move(placeholder);
    setNeedsDisplay(true);
}

void NSTextField::setBezeled(bool bezeled) {
    bezeled_ = bezeled;
    setNeedsDisplay(true);
}

void NSTextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    setNeedsDisplay(true);
}

void NSTextField::setFont(NSFont font) {
    font_ = std::move(font);
    if (editor_) editor_->setFont(font_);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSTextField::setTextColor(NSColor color) {
    textColor_ = std::move(color);
    if (editor_) editor_->setTextColor(textColor_);
    setNeedsDisplay(true);
}

void NSTextField::setMaximumNumberOfLines(int lines) {
    maximumLines_ = lines;
    if (editor_) configureEditor();
    invalidateIntrinsicContentSize();
}

void NSTextField::setLineBreakMode(NSLineBreakMode mode) {
    lineBreakMode_ = mode;
    if (editor_) configureEditor();
    invalidateIntrinsicContentSize();
}

void NSTextField::sendAction() {
    if (action_) action_(*this);
}

// Gives the text area in the field's own coordinates. A bezeled field of 100 by 22 yields {3, 3,
// 94, 16}; a field smaller than its two insets yields a size of 0, not a negative one.
Rect NSTextField::editorFrame() const {
    const double inset = bezeled_ ? kBezelInset : 0;
    return {inset, inset, std::max(0.0, bounds().width() - 2 * inset), std::max(0.0, bounds().height() - 2 * inset)};
}

// Needs editor_ to exist, so callers test it or have just made it. It applies the full set of
// settings and can be run again whenever one of them changes.
void NSTextField::configureEditor() {
    editor_->setFieldEditor(true);
    editor_->setRichText(false);
    editor_->setFont(font_);
    editor_->setTextColor(textColor_);
    // The field paints its own background beneath the editor.
    editor_->setDrawsBackground(false);
    editor_->setEditable(editable_);
    editor_->setSelectable(isSelectable());
    auto& container = *editor_->textContainer();
    container.setMaximumNumberOfLines(maximumLines_);
    // A single line is cut at the edge whatever lineBreakMode_ says; drawRect makes the same
    // choice.
    container.setLineBreakMode(maximumLines_ == 1 ? NSLineBreakMode::byClipping : lineBreakMode_);
    container.setLineFragmentPadding(kLinePadding);
}

// The editor is made once and kept between sessions, which is why the setters test editor_ and not
// editing_. A second call during a session changes nothing.
void NSTextField::beginEditing() {
    if (!editor_) {
        editor_ = NSTextView::make(editorFrame());
        editorDelegate_ = std::make_shared<EditorDelegate>(*this);
        editor_->setDelegate(editorDelegate_);
        configureEditor();
    }
    if (!editing_) {
        editing_ = true;
        editor_->setAttributedText(value_);
        // Layout moves the editor only during a session, so its frame may be stale by now.
        editor_->setFrame(editorFrame());
        addSubview(editor_);
        if (auto d = delegate()) d->controlTextDidBeginEditing(*this);
    }
}

void NSTextField::selectText() {
    if (!isSelectable()) return;
    beginEditing();
    // Comes after beginEditing, which has loaded value_ into the editor; before that the range
    // would be clamped to the old text.
    editor_->setSelectedRange({0, value_.length()});
    if (auto w = window()) w->makeFirstResponder(editor_);
}

// Passes focus straight on: selectText makes the editor the window's first responder while this
// call is still running.
bool NSTextField::becomeFirstResponder() {
    selectText();
    return true;
}

void NSTextField::mouseDown(const NSEvent& event) {
    if (!isSelectable()) {
        NSView::mouseDown(event);
        return;
    }
    // The editor takes the click, also one on the bezel beside it: the
    // caret goes to the nearest point and the editor takes the keys.
    beginEditing();
    editor_->mouseDown(event);
}

void NSTextField::endEditing() {
    if (!editing_) return;
    value_ = editor_->attributedText();
    // Cleared before the responder change and the delegate call, so an endEditing nested in either
    // returns at once and the end is not reported twice.
    editing_ = false;
    // The keys leave with the editor.
    if (auto w = window(); w && w->firstResponder().get() == editor_.get()) w->makeFirstResponder(nullptr);
    editor_->removeFromSuperview();
    if (auto d = delegate()) d->controlTextDidEndEditing(*this);
    setNeedsDisplay(true);
}

void NSTextField::layout() {
    NSView::layout();
    if (editing_ && editor_) editor_->setFrame(editorFrame());
}

// Measures in a temporary container without a width limit, so the text is not wrapped to the
// current frame. An empty value is measured by its placeholder. Sizes are rounded up after the
// bezel is added: text of 50.2 by 15.4 in a bezeled field gives 57 by 22.
Size NSTextField::intrinsicContentSize() const {
    NSTextContainer container({kTextContainerUnlimited, kTextContainerUnlimited});
    container.setWidthTracksTextView(false);
    container.setMaximumNumberOfLines(maximumLines_);
    container.setLineBreakMode(lineBreakMode_);
    container.setLineFragmentPadding(kLinePadding);
    auto& lm = *container.textLayoutManager();
    lm.setDefaultFont(font_);
    lm.textStorage()->setAttributedString(value_.length() > 0 ? value_ : NSAttributedString(placeholder_.value_or("")));
    const Rect used = lm.usageBoundsForTextContainer();
    const double inset = bezeled_ ? kBezelInset : 0;
    return {std::ceil(used.width() + 2 * inset), std::ceil(used.height() + 2 * inset)};
}

void NSTextField::drawRect(Rect) {
    cairo_t* cr = NSGraphicsContext::currentContext();
    if (!cr) return;
    const Rect b = bounds();
    if (drawsBackground_ && bezeled_) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        cairo_fill(cr);
    }
    if (bezeled_) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
        cairo_set_line_width(cr, 1);
        // The half-unit offset keeps the one-unit stroke inside the bounds: at width 100 the path
        // runs from 0.5 to 99.5 and the line covers 0 to 100.
        cairo_rectangle(cr, b.minX() + 0.5, b.minY() + 0.5, b.width() - 1, b.height() - 1);
        cairo_stroke(cr);
    }
    if (editing_) return;  // the editor draws the text
    const bool placeholder = value_.length() == 0;
    const std::string text = placeholder ? placeholder_.value_or("") : value_.string();
    if (text.empty()) return;
    // Laid out by the text system, as the field editor lays out typed text:
    // the same font at the same resolution, so the placeholder and the
    // value are the size of what the user types.
    const Rect r = editorFrame();
    // A single line gets unlimited width and is cut by the clip below; several lines wrap at the
    // width the editor would have.
    NSTextContainer container({maximumLines_ == 1 ? kTextContainerUnlimited : r.width(), kTextContainerUnlimited});
    container.setWidthTracksTextView(false);
    container.setMaximumNumberOfLines(maximumLines_);
    container.setLineBreakMode(maximumLines_ == 1 ? NSLineBreakMode::byClipping : lineBreakMode_);
    container.setLineFragmentPadding(kLinePadding);
    auto& lm = *container.textLayoutManager();
    lm.setDefaultFont(font_);
    lm.textStorage()->setAttributedString(placeholder ? NSAttributedString(text) : value_);
    PangoLayout* layout = lm.newPangoLayout();
    auto rgb = (placeholder ? NSColor::secondaryLabelColor() : textColor_).usingColorSpace(NSColor::ColorSpace::sRGB);
    if (rgb) {
        auto k = rgb->cgColorComponents();
        if (k.size() >= 4) cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3]);
    }
    cairo_save(cr);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(cr);
    // The line padding is added by hand here, as NSTextView::drawRect does, so that both start the
    // text at the same x.
    cairo_move_to(cr, r.minX() + kLinePadding, r.minY());
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    // newPangoLayout hands over a reference, which the caller has to drop.
    g_object_unref(layout);
}

}  // namespace nvk
