#pragma once
// A text view on the project's own text model: a text storage (the
// rich-text model's mutable string, UTF-16 ranges), a selection, marked
// text for input methods, typing attributes, an undo manager and a text
// container with its layout manager, which measures with Pango.
//
// Every user edit goes the same way, whoever makes it (a key, an input
// method, a command, a paste): shouldChangeTextInRanges (the editable flag
// and the delegate may refuse), the storage edit (undoable), then
// didChangeText. Programmatic changes (setString, setAttributedText) skip
// the question and the notification, as the platform's do. Keys become
// text and command names (interpretKeyEvents: "insertNewline:",
// "cancelOperation:", "insertTab:", "moveLeft:"...), and doCommandBySelector
// offers each command to the delegate before doing it.
//
// In a window host with editing widgets the view reports where it was drawn
// (NSTextInputPeer.h) and its peer widget shows and edits the text; the
// view then draws only its background under the widget. Without one it
// draws its text itself. The view is flipped. Main thread only.

#include "nvk/NSColor.h"
#include "nvk/NSFont.h"
#include "nvk/NSTextContainer.h"
#include "nvk/NSTextInputPeer.h"
#include "nvk/NSTextStorage.h"
#include "nvk/NSUndoManager.h"
#include "nvk/NSView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class NSPasteboard;
class NSTextView;

// Pasteboard types a text view accepts by drag and drop.
inline constexpr std::string_view kPasteboardTypeString = "public.utf8-plain-text";
inline constexpr std::string_view kPasteboardTypeRTF = "public.rtf";
inline constexpr std::string_view kPasteboardTypeHTML = "public.html";
inline constexpr std::string_view kPasteboardTypeFileURL = "public.file-url";
inline constexpr std::string_view kPasteboardTypeURL = "public.url";
inline constexpr std::string_view kPasteboardTypePNG = "public.png";

class NSTextViewDelegate {
public:
    virtual ~NSTextViewDelegate() = default;
    // replacement: the new text, none for an attribute-only change.
    virtual bool textViewShouldChangeText(NSTextView&, NSRange, const std::optional<std::string>& /*replacement*/) {
        return true;
    }
    // True when the delegate handled the command; the view then does nothing.
    virtual bool textViewDoCommandBySelector(NSTextView&, std::string_view /*selector*/) { return false; }
    virtual void textDidChange(NSTextView&) {}
    virtual void textViewDidChangeSelection(NSTextView&) {}
};

class NSTextView : public NSView {
public:
    static std::shared_ptr<NSTextView> make(Rect frame = {});
    // initWithFrame: a container of the frame's width, with a layout
    // manager and an empty text storage.
    explicit NSTextView(Rect frame = {});
    // initWithFrame:textContainer:
    NSTextView(Rect frame, std::shared_ptr<NSTextContainer> container);
    ~NSTextView() override;

    // Text system.
    const std::shared_ptr<NSTextContainer>& textContainer() const { return container_; }
    void replaceTextContainer(std::shared_ptr<NSTextContainer> container);
    // None without a container or when the container has no layout manager.
    NSTextLayoutManager* textLayoutManager() const;
    NSTextStorage* textStorage() const;
    // The width text is laid out at: the container's, or the view's less
    // the insets when the container tracks the view.
    double containerWidth() const;

    // The characters; empty without a text storage.
    virtual std::string string() const;
    // Replaces all text with the typing attributes; the selection goes to
    // the end. Not undoable, no didChangeText.
    virtual void setString(std::string_view text);

    // The text accessors shared code uses on both platforms. attributedText
    // is a copy of the storage (an empty text without one);
    // setAttributedText replaces the storage's contents (nothing without
    // one); setText(none) sets the empty string.
    virtual NSAttributedString attributedText() const;
    virtual void setAttributedText(const NSAttributedString& text);
    virtual std::string text() const { return string(); }
    virtual void setText(const std::optional<std::string>& text) { setString(text.value_or("")); }

    // Selection, in UTF-16 units; clamped to the text.
    NSRange selectedRange() const { return selection_; }
    void setSelectedRange(NSRange range);

    // Input (NSTextInputClient). A replacement range of NSNotFound means
    // the marked text, else the selection.
    void insertText(std::string_view text, NSRange replacementRange = {NSNotFound, 0});
    void insertText(const NSAttributedString& text, NSRange replacementRange = {NSNotFound, 0});
    virtual void setMarkedText(const NSAttributedString& text, NSRange selectedRange, NSRange replacementRange);
    void setMarkedText(std::string_view text, NSRange selectedRange, NSRange replacementRange);
    // Keeps the marked characters as ordinary text.
    virtual void unmarkText();
    bool hasMarkedText() const { return marked_.location != NSNotFound; }
    // {NSNotFound, 0} when there is none.
    NSRange markedRange() const { return marked_; }

    // replacements: one per range, none for attribute-only changes.
    virtual bool shouldChangeTextInRanges(const std::vector<NSRange>& ranges,
                                          const std::optional<std::vector<std::string>>& replacements);
    bool shouldChangeTextInRange(NSRange range, const std::optional<std::string>& replacement);
    virtual void didChangeText();
    virtual void doCommandBySelector(std::string_view selector);
    // Runs the command through doCommandBySelector; false when nothing took
    // it: a field editor's new line or tab, Escape or Shift-Tab without a
    // delegate or subclass that handles them. AppKit passes such commands
    // on up the responder chain to the window (the next key view, the
    // window's cancel action); a host does the same with them.
    bool performCommand(std::string_view selector);
    // The command names a key press stands for, or inserted text.
    void interpretKeyEvent(const NSEvent& event);
    void keyDown(const NSEvent& event) override { interpretKeyEvent(event); }
    // A click into a selectable view makes it the window's first
    // responder (its editing widget then takes the keyboard) with the
    // insertion point at the click.
    void mouseDown(const NSEvent& event) override;

    // Attributes of typed text. The font entry (the rich-text font) follows
    // setFont.
    const Attributes& typingAttributes() const { return typingAttributes_; }
    void setTypingAttributes(Attributes attributes);
    // The typing attributes' font; the text's first font when absent there.
    std::optional<NSFont> font() const;
    // Sets the font of all text and of typing; none removes the font entry.
    void setFont(const std::optional<NSFont>& font);
    const NSColor& textColor() const { return textColor_; }
    void setTextColor(NSColor color);
    const NSColor& insertionPointColor() const { return insertionPointColor_; }
    void setInsertionPointColor(NSColor color);
    const NSColor& selectedTextBackgroundColor() const { return selectionColor_; }
    void setSelectedTextBackgroundColor(NSColor color);
    const NSColor& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(NSColor color);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);

    // Undo; none when allowsUndo is off. Typing (inserted text and the
    // delete keys, each edit where the last one left the caret) is one
    // step until a pause of kTypingPause, a selection change, a command or
    // breakUndoCoalescing ends it; a composition's commit, a cut and what
    // performEditsAsOneStep runs are steps of their own. The stack keeps
    // the manager's levelsOfUndo steps.
    NSUndoManager* undoManager() { return allowsUndo_ ? &undo_ : nullptr; }
    static constexpr double kTypingPause = 2.0;  // seconds
    void breakUndoCoalescing();
    // Runs edits (a paste of several strings, a drop) as one undo step.
    void performEditsAsOneStep(const std::function<void()>& edits);
    bool allowsUndo() const { return allowsUndo_; }
    void setAllowsUndo(bool allows) { allowsUndo_ = allows; }

    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_ || editable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    bool isRichText() const { return richText_; }
    void setRichText(bool rich) { richText_ = rich; }
    bool importsGraphics() const { return importsGraphics_; }
    void setImportsGraphics(bool imports) { importsGraphics_ = imports; }
    // A field editor ends editing on Return and Tab instead of inserting.
    bool isFieldEditor() const { return fieldEditor_; }
    void setFieldEditor(bool fieldEditor);

    // Spelling and substitution flags; the model keeps them for the host,
    // which has no spelling service of its own.
    bool isContinuousSpellCheckingEnabled() const { return spellChecking_; }
    void setContinuousSpellCheckingEnabled(bool on) { spellChecking_ = on; }
    bool isGrammarCheckingEnabled() const { return grammarChecking_; }
    void setGrammarCheckingEnabled(bool on) { grammarChecking_ = on; }
    bool isAutomaticSpellingCorrectionEnabled() const { return spellingCorrection_; }
    void setAutomaticSpellingCorrectionEnabled(bool on) { spellingCorrection_ = on; }
    bool isAutomaticTextReplacementEnabled() const { return textReplacement_; }
    void setAutomaticTextReplacementEnabled(bool on) { textReplacement_ = on; }
    bool isAutomaticQuoteSubstitutionEnabled() const { return quoteSubstitution_; }
    void setAutomaticQuoteSubstitutionEnabled(bool on) { quoteSubstitution_ = on; }
    bool isAutomaticDashSubstitutionEnabled() const { return dashSubstitution_; }
    void setAutomaticDashSubstitutionEnabled(bool on) { dashSubstitution_ = on; }

    // Space between the view's edges and the container, at each side.
    Size textContainerInset() const { return inset_; }
    virtual void setTextContainerInset(Size inset);
    bool isHorizontallyResizable() const { return horizontallyResizable_; }
    void setHorizontallyResizable(bool resizable) { horizontallyResizable_ = resizable; }
    bool isVerticallyResizable() const { return verticallyResizable_; }
    void setVerticallyResizable(bool resizable) { verticallyResizable_ = resizable; }
    // The rectangle the text uses in view coordinates (inset applied).
    Rect usedRect() const;
    // Sizes the view vertically to its text (when vertically resizable).
    void sizeToFit();

    // What can be dropped on the view.
    virtual std::vector<std::string> acceptableDragTypes() const;
    void setRegisteredDragTypes(std::vector<std::string> types) { dragTypes_ = std::move(types); }

    // Pasteboard commands ("copy:", "cut:", "paste:", "pasteSelection:").
    // The pasteboard module installs what they do; without it copy and
    // paste do nothing.
    virtual void paste();
    // A middle click's paste of the desktop's selection: paste() with the
    // selection pasteboard as pasteboardForPaste(), so whatever rules a view
    // gives paste hold for both.
    void pasteSelection();
    // The pasteboard a paste starting now reads: the selection pasteboard
    // inside pasteSelection(), else the general pasteboard.
    std::shared_ptr<NSPasteboard> pasteboardForPaste() const;
    void copy();
    void cut();
    struct PasteboardActions {
        std::function<void(NSTextView&)> copy;
        std::function<void(NSTextView&)> paste;
    };
    static void setPasteboardActions(PasteboardActions actions);
    static bool hasPasteboardActions();

    void setDelegate(std::weak_ptr<NSTextViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<NSTextViewDelegate> delegate() const { return delegate_.lock(); }

    // The window host's editing widget.
    void setInputPeer(std::shared_ptr<NSTextInputPeer> peer);
    const std::shared_ptr<NSTextInputPeer>& inputPeer() const { return peer_; }
    // The peer's widget takes the keyboard: at once, or as the peer comes
    // when the host has not made it yet (a view focused on the frame it
    // first appears). releaseKeyboard gives it back, a pending take
    // included.
    void takeKeyboard();
    void releaseKeyboard();

    // NSView.
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return isSelectable(); }
    void drawRect(Rect dirtyRect) override;
    // Dynamic colours look different now: the peer's widget is restyled
    // and the view redrawn. Subclasses that override it call this one.
    void viewDidChangeEffectiveAppearance() override;

protected:
    // Replaces range with text in the storage, keeping the inverse on the
    // undo stack, and tells the peer. Returns the inserted length.
    std::size_t replaceCharacters(NSRange range, const NSAttributedString& text, bool undoable);

private:
    void attachContainer();
    NSAttributedString typed(std::string_view text) const;
    // Edits with the shouldChange question and didChangeText; typing
    // joins the open typing step.
    bool userReplace(NSRange range, const NSAttributedString& text, bool typing);
    void continueTyping(NSRange range);
    void moveSelection(std::string_view selector);
    void changeSelection(NSRange range, bool notify);
    NSRange clamp(NSRange range) const;
    void appearanceChanged();
    void redrawText();

    std::shared_ptr<NSTextContainer> container_;
    // Given the keyboard before its input peer came: the peer takes it as
    // it comes.
    bool peerTakesKeyboard_ = false;
    NSRange selection_{0, 0};
    NSRange marked_{NSNotFound, 0};
    // What the marked text replaced, for the undo of its commit.
    std::optional<NSAttributedString> preMarked_;
    // Where an extending selection keeps its fixed end.
    std::size_t anchor_ = 0;
    Attributes typingAttributes_;
    // The font last set, for what its rich-text attribute cannot say (a
    // monospaced-digit design); kept while that attribute is still its own.
    std::optional<NSFont> font_;
    NSColor textColor_ = NSColor::textColor();
    NSColor insertionPointColor_ = NSColor::textColor();
    NSColor selectionColor_ = NSColor::controlAccentColor().withAlphaComponent(0.3);
    NSColor backgroundColor_ = NSColor::white(1);
    bool drawsBackground_ = true;
    NSUndoManager undo_;
    bool allowsUndo_ = true;
    // The typing step is the undo manager's open group.
    bool typingGroupOpen_ = false;
    double lastTyping_ = 0;  // seconds on the main executor's clock
    // Inside a user edit: its own selection change does not end typing.
    bool editing_ = false;
    bool editable_ = true;
    bool selectable_ = true;
    bool richText_ = true;
    bool importsGraphics_ = false;
    bool fieldEditor_ = false;
    // Cleared by doCommandBySelector when it has no behaviour for a command.
    bool commandTaken_ = true;
    bool spellChecking_ = false;
    bool grammarChecking_ = false;
    bool spellingCorrection_ = false;
    bool textReplacement_ = false;
    bool quoteSubstitution_ = false;
    bool dashSubstitution_ = false;
    Size inset_{0, 0};
    bool horizontallyResizable_ = false;
    bool verticallyResizable_ = true;
    std::optional<std::vector<std::string>> dragTypes_;
    bool pastingSelection_ = false;
    std::weak_ptr<NSTextViewDelegate> delegate_;
    std::shared_ptr<NSTextInputPeer> peer_;
};

}  // namespace nvk
