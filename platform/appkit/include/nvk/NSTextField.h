#pragma once
// A text field: a control with a string value, shown as a label or an
// editable box. Editing happens in a field editor, a text view that is a
// field editor (Return and Tab end editing instead of inserting), placed
// over the field while it is first responder; each edit updates the value
// at once. Return sends the action, ends editing and goes on to the window,
// whose default action runs (unless the delegate took the command); Tab
// and Shift-Tab end editing and go on to the window, which moves focus
// on; the delegate sees every command
// before the field does (control:textView:doCommandBySelector:). Each field
// has its own editor here, not one per window. Main thread only.

#include "nvk/NSTextView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class NSTextField;

class NSTextFieldDelegate {
public:
    virtual ~NSTextFieldDelegate() = default;
    virtual void controlTextDidBeginEditing(NSTextField&) {}
    virtual void controlTextDidChange(NSTextField&) {}
    virtual void controlTextDidEndEditing(NSTextField&) {}
    // True when the delegate handled the command.
    virtual bool controlTextViewDoCommandBySelector(NSTextField&, NSTextView&, std::string_view /*selector*/) {
        return false;
    }
};

class NSTextField : public NSView {
public:
    static std::shared_ptr<NSTextField> make(Rect frame = {});
    // Not editable, no bezel, no background.
    static std::shared_ptr<NSTextField> labelWithString(std::string text);
    static std::shared_ptr<NSTextField> textFieldWithString(std::string text);
    explicit NSTextField(Rect frame = {});
    ~NSTextField() override;

    std::string stringValue() const { return value_.string(); }
    void setStringValue(std::string_view text);
    const NSAttributedString& attributedStringValue() const { return value_; }
    void setAttributedStringValue(const NSAttributedString& text);
    const std::optional<std::string>& placeholderString() const { return placeholder_; }
    void setPlaceholderString(std::optional<std::string> placeholder);

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_ || editable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    const NSFont& font() const { return font_; }
    void setFont(NSFont font);
    const NSColor& textColor() const { return textColor_; }
    void setTextColor(NSColor color);
    // 0: no limit; one line makes the editor a single-line editor.
    int maximumNumberOfLines() const { return maximumLines_; }
    void setMaximumNumberOfLines(int lines);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);
    bool usesSingleLineMode() const { return maximumLines_ == 1; }

    // Sent on Return while editing, before editing ends.
    void setAction(std::function<void(NSTextField&)> action) { action_ = std::move(action); }
    void sendAction();
    void setDelegate(std::weak_ptr<NSTextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<NSTextFieldDelegate> delegate() const { return delegate_.lock(); }

    // Editing. selectText starts editing with all text selected.
    void selectText();
    // The field editor while editing, else null.
    std::shared_ptr<NSTextView> currentEditor() const { return editing_ ? editor_ : nullptr; }
    // Ends editing, keeping the value (the editor gives up the window's keys);
    // abortEditing ends it as well.
    void endEditing();
    void abortEditing() { endEditing(); }

    // NSView.
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return isSelectable(); }
    bool becomeFirstResponder() override;
    // A click starts editing an editable or selectable field, with the
    // caret where it landed (the nearest point of the text when it landed
    // beside the editor), as the field editor takes the click; it selects
    // nothing. Focus from the keyboard (becomeFirstResponder) selects all.
    void mouseDown(const NSEvent& event) override;
    Size intrinsicContentSize() const override;
    void drawRect(Rect dirtyRect) override;
    void layout() override;

private:
    class EditorDelegate;
    friend class EditorDelegate;
    void configureEditor();
    Rect editorFrame() const;
    // Places the editor over the field, keeping its selection.
    void beginEditing();

    NSAttributedString value_;
    std::optional<std::string> placeholder_;
    bool editable_ = true;
    bool selectable_ = true;
    bool bezeled_ = true;
    bool drawsBackground_ = true;
    NSFont font_ = NSFont::systemFont(13);
    NSColor textColor_ = NSColor::textColor();
    int maximumLines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byClipping;
    std::function<void(NSTextField&)> action_;
    std::weak_ptr<NSTextFieldDelegate> delegate_;
    std::shared_ptr<NSTextView> editor_;
    std::shared_ptr<EditorDelegate> editorDelegate_;
    bool editing_ = false;
};

}  // namespace nvk
