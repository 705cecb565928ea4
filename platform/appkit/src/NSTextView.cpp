/*
 * Edits and displays text kept in a container's storage, with selection, compositions (marked
 * text), undo and an optional input peer. Keys become selector names in interpretKeyEvent;
 * doCommandBySelector offers them to the delegate, then runs them. User edits go through
 * userReplace, which asks permission, to replaceCharacters, which records undo, changes the
 * storage and tells the peer; setString and setAttributedText skip permission and undo. Selection,
 * anchor and marked range are UTF-16 offsets into the storage, so code that changes the storage
 * must bring them up to date afterwards.
 */
#include "nvk/NSTextView.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "nvk/MainExecutor.h"
#include "nvk/NSPasteboard.h"

namespace nvk {

namespace {

// One table serves the text views of the whole process. As a function-local static it is built on
// first use, so it can be filled in from another file's static initialisation.
NSTextView::PasteboardActions& pasteboardActions() {
    static NSTextView::PasteboardActions actions;
    return actions;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The boundary one character (code point) before or after i.
std::size_t previousBoundary(const std::u16string& s, std::size_t i) {
    // Offsets count UTF-16 units, and a character may take two of them, a high surrogate followed
    // by a low one. In a text of one letter and one emoji (3 units), going back from 3 gives 1,
    // since stopping at 2 would split the pair.
    if (i == 0) return 0;
    --i;
    if (i > 0 && isLowSurrogate(s[i]) && isHighSurrogate(s[i - 1])) --i;
    return i;
}

std::size_t nextBoundary(const std::u16string& s, std::size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    // i is at least 1 here, so s[i - 1] is in range. A surrogate without its partner counts as a
    // character of its own.
    if (i < s.size() && isLowSurrogate(s[i]) && isHighSurrogate(s[i - 1])) ++i;
    return i;
}

// Lines here run between newline characters; wrapping on screen plays no part. In "ab\ncd" offset
// 4 gives 3, the place just after the newline.
std::size_t lineStart(const std::u16string& s, std::size_t i) {
    while (i > 0 && s[i - 1] != u'\n') --i;
    return i;
}

// Stops on the newline itself or at the end of the text: in "ab\ncd" offset 1 gives 2 and offset 4
// gives 5.
std::size_t lineEnd(const std::u16string& s, std::size_t i) {
    while (i < s.size() && s[i] != u'\n') ++i;
    return i;
}

// A colour with no sRGB form leaves cairo's current source as it was.
void setTextViewColor(cairo_t* cr, const NSColor& color) {
    auto rgb = color.usingColorSpace(NSColor::ColorSpace::sRGB);
    if (!rgb) return;
    auto k = rgb->cgColorComponents();
    if (k.size() >= 4) cairo_set_source_rgba(cr, k[0], k[1], k[2], k[3]);
}

// Counts characters where the storage counts units, for the peer's textDidEdit. A low surrogate is
// skipped only when its high half lies in the range too, so a letter and an emoji count as 2, and
// a range that starts in the middle of a pair still counts that half.
std::size_t codePoints(const NSTextStorage& storage, NSRange range) {
    const std::u16string& units = storage.utf16();
    std::size_t count = 0;
    for (std::size_t i = range.location; i < range.end() && i < units.size(); ++i) {
        if (!isLowSurrogate(units[i]) || i == range.location || !isHighSurrogate(units[i - 1])) ++count;
    }
    return count;
}

constexpr std::string_view kModifySuffix = "AndModifySelection:";

// Seconds on the main executor's clock (its virtual one in tests).
double typingClock() {
    auto& main = MainExecutor::shared();
    if (main.usesVirtualClock()) return main.virtualNow().timeInterval();
    // A steady clock, so setting the system time does not lengthen or shorten a typing pause.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Commands that type (insert or delete at the caret) rather than end typing.
bool isTypingCommand(std::string_view selector) {
    // Selectors not listed here close the open typing group before they run, so a new command that
    // edits at the caret belongs in this list if it should undo together with the typing around
    // it.
    return selector == "insertNewline:" || selector == "insertTab:" || selector == "insertNewlineIgnoringFieldEditor:" ||
           selector == "insertLineBreak:" || selector == "insertTabIgnoringFieldEditor:" ||
           selector == "deleteBackward:" || selector == "deleteForward:";
}

}  // namespace

std::shared_ptr<NSTextView> NSTextView::make(Rect frame) { return std::make_shared<NSTextView>(frame); }

// The container is as wide as the frame and has no height limit, so long text wraps and grows
// downwards.
NSTextView::NSTextView(Rect frame)
    : NSTextView(frame, std::make_shared<NSTextContainer>(Size{frame.size.width, kTextContainerUnlimited})) {}

NSTextView::NSTextView(Rect frame, std::shared_ptr<NSTextContainer> container)
    : NSView(frame), container_(std::move(container)) {
    // Editable text of several lines for screen readers, its text the value.
    setAccessibilityElement(true);
    setAccessibilityRole("AXTextArea");
    // Has to come before attachContainer, which reads font() from these attributes to set the
    // layout manager's default.
    typingAttributes_.insert_or_assign(std::string(kFontAttributeName), richTextFont(NSFont::systemFont(13)));
    attachContainer();
}

NSTextView::~NSTextView() {
    // The container keeps a plain pointer to its view and may outlive it. It is cleared only if it
    // still points here, because another view may have taken the container over.
    if (container_ && container_->textView() == this) container_->setTextView(nullptr);
}

void NSTextView::attachContainer() {
    if (!container_) return;
    container_->setTextView(this);
    if (auto* lm = textLayoutManager()) {
        if (auto f = font()) lm->setDefaultFont(*f);
    }
}

void NSTextView::replaceTextContainer(std::shared_ptr<NSTextContainer> container) {
    if (container_ && container_->textView() == this) container_->setTextView(nullptr);
    container_ = std::move(container);
    attachContainer();
    // The marked range referred to the old container's text, so it is dropped; the selection is
    // kept as far as the new text reaches.
    marked_ = {NSNotFound, 0};
    selection_ = clamp(selection_);
    // The peer's widget shows whatever the new container's storage holds.
    if (peer_) peer_->appearanceDidChange();
    setNeedsDisplay(true);
}

NSTextLayoutManager* NSTextView::textLayoutManager() const {
    return container_ ? container_->textLayoutManager().get() : nullptr;
}

NSTextStorage* NSTextView::textStorage() const {
    auto* lm = textLayoutManager();
    return lm ? lm->textStorage().get() : nullptr;
}

double NSTextView::containerWidth() const { return frame().size.width - 2 * inset_.width; }

std::string NSTextView::string() const {
    auto* storage = textStorage();
    return storage ? storage->string() : std::string();
}

// Replaces the whole text in the typing attributes and puts the caret at its end. The delegate is
// not asked, no undo step is recorded and textDidChange is not sent.
void NSTextView::setString(std::string_view text) {
    auto* storage = textStorage();
    if (!storage) return;
    breakUndoCoalescing();
    const NSRange old{0, storage->length()};
    // Counted before the storage changes, since the old characters are gone afterwards, and only
    // when there is a peer to tell.
    const std::size_t replaced = peer_ ? codePoints(*storage, old) : 0;
    storage->setAttributedString(typed(text));
    marked_ = {NSNotFound, 0};
    preMarked_.reset();
    if (peer_) peer_->textDidEdit(old, storage->length(), replaced);
    anchor_ = storage->length();
    changeSelection({storage->length(), 0}, true);
    // changeSelection returns early when the caret is already at that offset, for example when the
    // new text is as long as the old, so the redraw is asked for here as well.
    redrawText();
}

NSAttributedString NSTextView::attributedText() const {
    auto* storage = textStorage();
    return storage ? NSAttributedString(*storage) : NSAttributedString();
}

void NSTextView::setAttributedText(const NSAttributedString& text) {
    auto* storage = textStorage();
    if (!storage) return;
    breakUndoCoalescing();
    const NSRange old{0, storage->length()};
    const std::size_t replaced = peer_ ? codePoints(*storage, old) : 0;
    storage->setAttributedString(text);
    marked_ = {NSNotFound, 0};
    preMarked_.reset();
    if (peer_) peer_->textDidEdit(old, storage->length(), replaced);
    // Unlike setString, this keeps the selection where it can: {4, 3} over a new text of 5 units
    // becomes {4, 1}.
    changeSelection(clamp(selection_), true);
    redrawText();
}

// Fits a range into the text: with 5 units, {10, 2} becomes {5, 0}. The length is compared with
// what remains after location, not added to it, so a huge length cannot overflow.
NSRange NSTextView::clamp(NSRange range) const {
    auto* storage = textStorage();
    const std::size_t length = storage ? storage->length() : 0;
    const std::size_t location = std::min(range.location, length);
    return {location, std::min(range.length, length - location)};
}

void NSTextView::mouseDown(const NSEvent& event) {
    if (!isSelectable()) {
        NSView::mouseDown(event);
        return;
    }
    const Point p = convertPointFromView(event.locationInWindow(), nullptr);
    if (container_) {
        // Layout coordinates start inside the inset, so it is subtracted from the click point.
        const std::size_t at = container_->textLayoutManager()->characterIndex({p.x - inset_.width, p.y - inset_.height});
        // During a composition a click leaves the caret where it is.
        if (!hasMarkedText()) setSelectedRange({at, 0});
    }
    auto w = window();
    if (w) {
        if (w->firstResponder().get() != this) w->makeFirstResponder(std::static_pointer_cast<NSTextView>(shared_from_this()));
    } else {
        // No window keeps a first responder: the peer's widget takes the keys.
        takeKeyboard();
    }
}

void NSTextView::setInputPeer(std::shared_ptr<NSTextInputPeer> peer) {
    peer_ = std::move(peer);
    // Honours a request that takeKeyboard stored before there was a peer. The exchange clears it
    // so that a later peer does not take the keys as well; setting a null peer leaves the request
    // waiting.
    if (peer_ && std::exchange(peerTakesKeyboard_, false)) peer_->takeKeyboard();
}

void NSTextView::takeKeyboard() {
    if (peer_) {
        peer_->takeKeyboard();
    } else {
        peerTakesKeyboard_ = true;
    }
}

// Also withdraws a request that is still waiting for a peer.
void NSTextView::releaseKeyboard() {
    peerTakesKeyboard_ = false;
    if (peer_) peer_->releaseKeyboard();
}

void NSTextView::setSelectedRange(NSRange range) {
    range = clamp(range);
    // The start becomes the fixed end for later moves that extend the selection.
    anchor_ = range.location;
    changeSelection(range, true);
}

// Stores a new selection and tells the peer and the delegate. It neither clamps the range nor
// touches anchor_: callers do both, setting anchor_ first so that the delegate sees them agree. An
// unchanged range sends no notice.
void NSTextView::changeSelection(NSRange range, bool notify) {
    if (range == selection_) return;
    // Moving the caret ends a run of typing. userReplace moves it as part of an edit and sets
    // editing_ meanwhile, or each typed character would become an undo step of its own.
    if (!editing_) breakUndoCoalescing();
    selection_ = range;
    if (!notify) return;
    if (peer_) peer_->selectionDidChange();
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
    redrawText();
}

NSAttributedString NSTextView::typed(std::string_view text) const { return NSAttributedString(text, typingAttributes_); }

// Makes the change in the storage and returns the inserted length. Selection and marked range are
// left to the caller, which has to set them afterwards.
std::size_t NSTextView::replaceCharacters(NSRange range, const NSAttributedString& text, bool undoable) {
    auto* storage = textStorage();
    if (!storage) return 0;
    range = clamp(range);
    if (undoable && allowsUndo_) {
        // Committing over marked text undoes to what was there before the
        // composition, not to the composition itself.
        NSAttributedString old = hasMarkedText() && range == marked_ && preMarked_ ? *preMarked_
                                                                                 : storage->attributedSubstring(range);
        const NSRange before = selection_;
        // undo_ is a member and holds this closure, so a strong reference would form a cycle and
        // keep the view alive.
        std::weak_ptr<NSResponder> weak = weak_from_this();
        // Where the new text will lie once inserted, which is what undo has to take out: putting
        // three units over {2, 1} registers {2, 3} with the one old unit.
        const NSRange inserted{range.location, text.length()};
        undo_.registerUndo([weak, inserted, old = std::move(old), before] {
            auto self = std::dynamic_pointer_cast<NSTextView>(weak.lock());
            if (!self || !self->textStorage()) return;
            // Undoable in its turn, so running an undo records the opposite edit, which serves as
            // the redo. It bypasses userReplace, so the delegate is not asked for permission.
            self->replaceCharacters(inserted, old, true);
            self->marked_ = {NSNotFound, 0};
            self->anchor_ = before.location;
            self->changeSelection(self->clamp(before), true);
            self->didChangeText();
        });
    }
    const std::size_t replaced = peer_ ? codePoints(*storage, range) : 0;
    storage->replaceCharacters(range, text);
    // range describes the text before the edit and text.length() what took its place.
    if (peer_) peer_->textDidEdit(range, text.length(), replaced);
    redrawText();
    return text.length();
}

// Path for edits made by the user: ask, arrange the undo group, replace, end any composition,
// place the caret after the new text, then tell the delegate. With typing set, the edit may join
// the open group; otherwise that group is closed first. A refusal returns false and leaves text
// and undo groups untouched.
bool NSTextView::userReplace(NSRange range, const NSAttributedString& text, bool typing) {
    range = clamp(range);
    if (!shouldChangeTextInRange(range, text.string())) return false;
    if (typing) {
        continueTyping(range);
    } else {
        breakUndoCoalescing();
    }
    editing_ = true;
    const std::size_t length = replaceCharacters(range, text, true);
    // Cleared only now, because replaceCharacters reads both to find the text that undo should
    // bring back.
    marked_ = {NSNotFound, 0};
    preMarked_.reset();
    anchor_ = range.location + length;
    changeSelection({range.location + length, 0}, true);
    editing_ = false;
    // Sent last, with text, caret and marked range settled and editing_ off, since the delegate
    // may read the view or start an edit of its own.
    didChangeText();
    return true;
}

// Decides whether an edit extends the open undo group. With the caret at 5, an insertion at {5,
// 0}, a backward delete of {4, 1} and a forward delete of {5, 1} all touch it and go on with the
// group; an edit elsewhere, or one after a pause longer than kTypingPause, starts a new one.
void NSTextView::continueTyping(NSRange range) {
    if (!allowsUndo_) return;
    const double now = typingClock();
    // Typing goes on where the last edit left the caret (inserting there,
    // or deleting up to or from it).
    const bool atCaret = selection_.length == 0 && (range.location == selection_.location || range.end() == selection_.location);
    // A group closed behind the view's back (an undo) ends typing too.
    if (typingGroupOpen_ && (!atCaret || now - lastTyping_ > kTypingPause || undo_.groupingLevel() == 0)) {
        breakUndoCoalescing();
    }
    // Inside someone else's group (performEditsAsOneStep) the edit joins it.
    if (!typingGroupOpen_ && undo_.groupingLevel() == 0) {
        // Stays open when this returns, so that following keys can join; breakUndoCoalescing
        // closes it.
        undo_.beginUndoGrouping();
        typingGroupOpen_ = true;
    }
    lastTyping_ = now;
}

void NSTextView::breakUndoCoalescing() {
    if (!typingGroupOpen_) return;
    typingGroupOpen_ = false;
    // The group may already have been closed by an undo, and ending it again would be unbalanced.
    if (undo_.groupingLevel() > 0) undo_.endUndoGrouping();
}

void NSTextView::performEditsAsOneStep(const std::function<void()>& edits) {
    // An open typing group is closed first; otherwise this one would nest inside it and undo
    // together with the earlier typing.
    breakUndoCoalescing();
    undo_.beginUndoGrouping();
    // Ends the group in a destructor, so it is closed even if edits() throws.
    struct End {
        NSUndoManager& undo;
        ~End() { undo.endUndoGrouping(); }
    } end{undo_};
    edits();
}

void NSTextView::insertText(std::string_view text, NSRange replacementRange) { insertText(typed(text), replacementRange); }

// An explicit range wins, then the composition, then the selection, so committing a composition
// replaces its provisional text. Replacement ranges use NSNotFound as location to mean none was
// given.
void NSTextView::insertText(const NSAttributedString& text, NSRange replacementRange) {
    if (!textStorage()) return;
    NSRange range = replacementRange.location != NSNotFound ? replacementRange
                    : hasMarkedText()                        ? marked_
                                                             : selection_;
    // A composition's commit is a step of its own.
    const bool typing = !hasMarkedText();
    // A plain text view drops the incoming attributes and uses its typing attributes.
    if (!richText_) {
        userReplace(range, typed(text.string()), typing);
        return;
    }
    userReplace(range, text, typing);
}

void NSTextView::setMarkedText(std::string_view text, NSRange selectedRange, NSRange replacementRange) {
    setMarkedText(typed(text), selectedRange, replacementRange);
}

// Shows the current state of a composition. Each call replaces the previous state in the storage
// without recording undo; the commit through insertText records one step for the whole
// composition.
void NSTextView::setMarkedText(const NSAttributedString& text, NSRange selectedRange, NSRange replacementRange) {
    auto* storage = textStorage();
    if (!storage) return;
    NSRange range = clamp(replacementRange.location != NSNotFound ? replacementRange
                          : hasMarkedText()                        ? marked_
                                                                   : selection_);
    if (!shouldChangeTextInRange(range, text.string())) return;
    if (!hasMarkedText()) {
        breakUndoCoalescing();
        // Saved only when the composition begins. On a later call the range holds provisional
        // text, and saving that would make undo bring back a half-finished composition.
        preMarked_ = storage->attributedSubstring(range);
    }
    const std::size_t length = replaceCharacters(range, richText_ ? text : typed(text.string()), false);
    // Empty text cancels the composition, so no marked range of length 0 is left behind.
    if (length == 0) {
        marked_ = {NSNotFound, 0};
        preMarked_.reset();
    } else {
        marked_ = {range.location, length};
    }
    // selectedRange counts from the start of the marked text and is cut to it: for 4 units placed
    // at 10, {3, 5} puts the caret at 13 with a length of 1.
    const std::size_t caret = range.location + std::min(selectedRange.location, length);
    anchor_ = caret;
    changeSelection({caret, std::min(selectedRange.length, range.location + length - caret)}, true);
    didChangeText();
}

// Ends the composition but leaves its text in the storage as it stands.
void NSTextView::unmarkText() {
    marked_ = {NSNotFound, 0};
    preMarked_.reset();
}

// A view that is not editable refuses without asking, and one without a delegate agrees. Otherwise
// the delegate is asked range by range, and one refusal refuses them all. A range without a
// matching string is passed with no replacement.
bool NSTextView::shouldChangeTextInRanges(const std::vector<NSRange>& ranges,
                                          const std::optional<std::vector<std::string>>& replacements) {
    if (!editable_) return false;
    auto d = delegate();
    if (!d) return true;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::optional<std::string> replacement;
        if (replacements && i < replacements->size()) replacement = (*replacements)[i];
        if (!d->textViewShouldChangeText(*this, ranges[i], replacement)) return false;
    }
    return true;
}

// A missing replacement stays missing and does not become an empty string, which would mean
// deletion.
bool NSTextView::shouldChangeTextInRange(NSRange range, const std::optional<std::string>& replacement) {
    std::optional<std::vector<std::string>> replacements;
    if (replacement) replacements = std::vector<std::string>{*replacement};
    return shouldChangeTextInRanges({range}, replacements);
}

void NSTextView::didChangeText() {
    if (auto d = delegate()) d->textDidChange(*this);
}

// The delegate has first say, and a command it handles counts as taken. Branches with no default
// action clear commandTaken_, which performCommand reads after this returns.
void NSTextView::doCommandBySelector(std::string_view selector) {
    if (!isTypingCommand(selector)) breakUndoCoalescing();
    if (auto d = delegate(); d && d->textViewDoCommandBySelector(*this, selector)) return;
    auto* storage = textStorage();
    if (!storage) return;
    const std::u16string& units = storage->utf16();
    if (selector == "insertNewline:" || selector == "insertTab:") {
        // A field editor leaves these to its field (through the delegate).
        if (fieldEditor_) commandTaken_ = false;
        else insertText(selector == "insertNewline:" ? "\n" : "\t");
    } else if (selector == "insertNewlineIgnoringFieldEditor:" || selector == "insertLineBreak:") {
        insertText("\n");
    } else if (selector == "insertTabIgnoringFieldEditor:") {
        insertText("\t");
    } else if (selector == "deleteBackward:" || selector == "deleteForward:") {
        // Deletes the composition or the selection as a whole; with neither, one character before
        // or after the caret.
        NSRange range = hasMarkedText() ? marked_ : selection_;
        if (range.length == 0) {
            if (selector == "deleteBackward:") {
                const std::size_t from = previousBoundary(units, range.location);
                range = {from, range.location - from};
            } else {
                range.length = nextBoundary(units, range.location) - range.location;
            }
        }
        // The range is still empty at the start of the text (backward) or at its end (forward);
        // then nothing is asked, recorded or reported.
        if (range.length > 0) userReplace(range, NSAttributedString(), true);
    } else if (selector == "selectAll:") {
        anchor_ = 0;
        changeSelection({0, storage->length()}, true);
    } else if (selector == "undo:") {
        // The typing group was closed at the top of this method, as "undo:" is not a typing
        // command, so the latest typing is a complete step to undo.
        undo_.undo();
    } else if (selector == "redo:") {
        undo_.redo();
    } else if (selector == "copy:") {
        copy();
    } else if (selector == "cut:") {
        cut();
    } else if (selector == "paste:") {
        paste();
    } else if (selector == "pasteSelection:") {
        pasteSelection();
    } else if (selector.starts_with("move")) {
        moveSelection(selector);
    } else {
        // Anything else ("cancelOperation:", "insertBacktab:", unknown
        // names) has no default here.
        commandTaken_ = false;
    }
}

// Tells the caller whether the command was used here. The flag starts as true and is cleared by
// commands without a default, so Return in a field editor gives false unless the delegate takes
// it, and the key can go on to the window.
bool NSTextView::performCommand(std::string_view selector) {
    commandTaken_ = true;
    doCommandBySelector(selector);
    return std::exchange(commandTaken_, true);
}

// Moves the caret, or with the suffix moves one end of the selection while anchor_ stays put. next
// is worked out from focus, the moving end, and applied at the bottom.
void NSTextView::moveSelection(std::string_view selector) {
    auto* storage = textStorage();
    if (!storage) return;
    const std::u16string& units = storage->utf16();
    std::string base(selector);
    bool extend = false;
    if (selector.ends_with(kModifySuffix)) {
        // The suffix includes the colon, so it is put back: "moveLeftAndModifySelection:" becomes
        // "moveLeft:".
        base = std::string(selector.substr(0, selector.size() - kModifySuffix.size())) + ":";
        extend = true;
    }
    const NSRange sel = selection_;
    // When extending, the end opposite the anchor moves: for {2, 3} that is 5 if the anchor is 2,
    // and 2 if the anchor is 5.
    std::size_t focus = extend && sel.location == anchor_ ? sel.end() : sel.location;
    if (!extend && sel.length > 0 && (base == "moveLeft:" || base == "moveRight:")) {
        // An arrow collapses a selection to its edge first.
        const std::size_t edge = base == "moveLeft:" ? sel.location : sel.end();
        anchor_ = edge;
        changeSelection({edge, 0}, true);
        return;
    }
    // Down leaves from the end of a selection, while up leaves from its start.
    if (!extend && (base == "moveDown:" || base == "moveRight:")) focus = sel.end();
    std::size_t next = focus;
    if (base == "moveLeft:" || base == "moveBackward:") {
        next = previousBoundary(units, focus);
    } else if (base == "moveRight:" || base == "moveForward:") {
        next = nextBoundary(units, focus);
    } else if (base == "moveUp:" || base == "moveDown:") {
        const std::size_t start = lineStart(units, focus);
        // The column is counted in units from the last newline and worked out afresh for each
        // move, so passing through a short line loses the original column.
        const std::size_t column = focus - start;
        if (base == "moveUp:") {
            if (start == 0) {
                next = 0;
            } else {
                const std::size_t previous = lineStart(units, start - 1);
                // Held to the end of the line above: in "ab\ncdef" going up from 6 has column 3,
                // but the first line ends at 2, so the caret lands on 2.
                next = std::min(previous + column, start - 1);
            }
        } else {
            const std::size_t end = lineEnd(units, focus);
            if (end == units.size()) {
                next = units.size();
            } else {
                // Held to the end of the line below: in "abcd\ne" going down from 3 would reach 8,
                // but that line ends at 6.
                next = std::min(end + 1 + column, lineEnd(units, end + 1));
            }
        }
    } else if (base == "moveToBeginningOfLine:" || base == "moveToLeftEndOfLine:") {
        next = lineStart(units, focus);
    } else if (base == "moveToEndOfLine:" || base == "moveToRightEndOfLine:") {
        next = lineEnd(units, focus);
    } else if (base == "moveToBeginningOfDocument:") {
        next = 0;
    } else if (base == "moveToEndOfDocument:") {
        next = units.size();
    } else {
        // Unknown move names leave selection and anchor alone.
        return;
    }
    if (extend) {
        // Offsets are unsigned, so the smaller is taken from the larger: anchor 5 and next 2 give
        // {2, 3}.
        changeSelection({std::min(anchor_, next), anchor_ > next ? anchor_ - next : next - anchor_}, true);
    } else {
        anchor_ = next;
        changeSelection({next, 0}, true);
    }
}

// Turns a key into a command, or into inserted text if no command matches. Commands go through
// doCommandBySelector, so the delegate can step in before they act.
void NSTextView::interpretKeyEvent(const NSEvent& event) {
    const auto flags = event.modifierFlags();
    const bool shift = flags.contains(NSEventModifierFlags::shift);
    auto move = [&](std::string_view name) {
        std::string s(name);
        // Replaces the final colon with the suffix, which brings its own, the reverse of what
        // moveSelection does.
        if (shift) s = s.substr(0, s.size() - 1) + std::string(kModifySuffix);
        doCommandBySelector(s);
    };
    if (flags.contains(NSEventModifierFlags::command)) {
        switch (event.keyCode()) {
            case KeyCode::a: doCommandBySelector("selectAll:"); return;
            case KeyCode::c: doCommandBySelector("copy:"); return;
            case KeyCode::v: doCommandBySelector("paste:"); return;
            case 0x07: doCommandBySelector("cut:"); return;           // x
            case 0x06: doCommandBySelector(shift ? "redo:" : "undo:"); return;  // z
            // Other command shortcuts are dropped here, so their letters are not typed into the
            // text.
            default: return;
        }
    }
    switch (event.keyCode()) {
        case KeyCode::returnKey:
        case KeyCode::keypadEnter: doCommandBySelector("insertNewline:"); return;
        case KeyCode::escape: doCommandBySelector("cancelOperation:"); return;
        case KeyCode::tab: doCommandBySelector(shift ? "insertBacktab:" : "insertTab:"); return;
        case KeyCode::deleteKey: doCommandBySelector("deleteBackward:"); return;
        case KeyCode::forwardDelete: doCommandBySelector("deleteForward:"); return;
        case KeyCode::leftArrow: move("moveLeft:"); return;
        case KeyCode::rightArrow: move("moveRight:"); return;
        case KeyCode::upArrow: move("moveUp:"); return;
        case KeyCode::downArrow: move("moveDown:"); return;
        case KeyCode::home: move("moveToBeginningOfLine:"); return;
        case KeyCode::end: move("moveToEndOfLine:"); return;
        default: break;
    }
    const std::string& characters = event.characters();
    if (characters.empty()) return;
    // Bytes of non-ASCII characters are 0x80 or higher. Where char is signed they would be
    // negative without this cast, and the control character test below would throw them out.
    const auto first = static_cast<unsigned char>(characters[0]);
    if (first < 0x20 || first == 0x7F) return;
    insertText(characters);
}

void NSTextView::setTypingAttributes(Attributes attributes) {
    typingAttributes_ = std::move(attributes);
    appearanceChanged();
}

// The font attribute for typing decides, and there is no result if it is missing or of another
// type. The NSFont given to setFont is returned as long as it still matches that attribute;
// otherwise one is built from the attribute.
std::optional<NSFont> NSTextView::font() const {
    auto it = typingAttributes_.find(kFontAttributeName);
    if (it == typingAttributes_.end()) return std::nullopt;
    const auto* font = std::get_if<RichTextFont>(&it->second);
    if (!font) return std::nullopt;
    if (font_ && richTextFont(*font_) == *font) return font_;
    return appKitFont(*font, NSFont::systemFont(13));
}

void NSTextView::setFont(const std::optional<NSFont>& font) {
    font_ = font;
    if (!font) {
        // Clearing the font affects text typed from now on; what is already in the storage keeps
        // its attributes.
        if (auto it = typingAttributes_.find(kFontAttributeName); it != typingAttributes_.end()) typingAttributes_.erase(it);
        appearanceChanged();
        return;
    }
    const RichTextFont rich = richTextFont(*font);
    typingAttributes_.insert_or_assign(std::string(kFontAttributeName), rich);
    if (auto* storage = textStorage(); storage && storage->length() > 0) {
        // The existing text changes as a whole, so any mix of fonts in it is replaced by this one.
        storage->addAttribute(kFontAttributeName, rich, {0, storage->length()});
    }
    if (auto* lm = textLayoutManager()) lm->setDefaultFont(*font);
    appearanceChanged();
}

void NSTextView::setTextColor(NSColor color) {
    textColor_ = std::move(color);
    appearanceChanged();
}

void NSTextView::setInsertionPointColor(NSColor color) {
    insertionPointColor_ = std::move(color);
    appearanceChanged();
}

void NSTextView::setSelectedTextBackgroundColor(NSColor color) {
    selectionColor_ = std::move(color);
    appearanceChanged();
}

void NSTextView::setBackgroundColor(NSColor color) {
    backgroundColor_ = std::move(color);
    appearanceChanged();
}

void NSTextView::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    appearanceChanged();
}

void NSTextView::setEditable(bool editable) {
    editable_ = editable;
    appearanceChanged();
}

void NSTextView::setFieldEditor(bool fieldEditor) {
    fieldEditor_ = fieldEditor;
    appearanceChanged();
}

void NSTextView::setTextContainerInset(Size inset) {
    // Fields centre their line again after every edit, mostly to the same
    // inset: only a change restyles the peer's widget and redraws.
    if (inset.width == inset_.width && inset.height == inset_.height) return;
    inset_ = inset;
    appearanceChanged();
}

void NSTextView::redrawText() {
    // A peer's widget shows text and selection; what the view draws under
    // it (the background) does not change with them. A hidden widget shows
    // nothing: the view draws its text then.
    if (!peer_ || !peer_->showsText()) setNeedsDisplay(true);
}

void NSTextView::viewDidChangeEffectiveAppearance() {
    NSView::viewDidChangeEffectiveAppearance();
    appearanceChanged();
}

// Common last step of the setters that change the look: the peer restyles its widget and the view
// repaints what it draws itself.
void NSTextView::appearanceChanged() {
    if (peer_) peer_->appearanceDidChange();
    setNeedsDisplay(true);
}

// Moves the layout's bounds by the inset to get view coordinates.
Rect NSTextView::usedRect() const {
    auto* lm = textLayoutManager();
    if (!lm) return {};
    Rect used = lm->usageBoundsForTextContainer();
    return {used.minX() + inset_.width, used.minY() + inset_.height, used.width(), used.height()};
}

void NSTextView::sizeToFit() {
    if (!verticallyResizable_) return;
    const Rect used = usedRect();
    // Only the height follows the text, since a new width could wrap it differently. Text 40 high
    // with an inset of 5 gives 50.
    setFrameSize({frame().size.width, used.height() + 2 * inset_.height});
}

std::vector<std::string> NSTextView::acceptableDragTypes() const {
    // A list that was set replaces the defaults below altogether, even when it is empty.
    if (dragTypes_) return *dragTypes_;
    std::vector<std::string> types{std::string(kPasteboardTypeString), std::string(kPasteboardTypeURL),
                                   std::string(kPasteboardTypeFileURL)};
    if (richText_) {
        types.emplace_back(kPasteboardTypeRTF);
        types.emplace_back(kPasteboardTypeHTML);
    }
    if (importsGraphics_) types.emplace_back(kPasteboardTypePNG);
    return types;
}

// Does nothing until setPasteboardActions has installed a handler, which then works on this view.
void NSTextView::paste() {
    if (pasteboardActions().paste) pasteboardActions().paste(*this);
}

// Runs the ordinary paste with a flag set, which makes pasteboardForPaste return the selection
// pasteboard. A handler has to ask for it during the call, as the flag is off again afterwards.
void NSTextView::pasteSelection() {
    pastingSelection_ = true;
    // Clears the flag in a destructor, so a handler that throws does not leave later pastes
    // reading the wrong pasteboard.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{pastingSelection_};
    paste();
}

std::shared_ptr<NSPasteboard> NSTextView::pasteboardForPaste() const {
    return pastingSelection_ ? NSPasteboard::selectionPasteboard() : NSPasteboard::generalPasteboard();
}

void NSTextView::copy() {
    if (pasteboardActions().copy) pasteboardActions().copy(*this);
}

void NSTextView::cut() {
    // Without this check, cutting nothing would still run the copy handler.
    if (selection_.length == 0) return;
    copy();
    // Not typing, so it closes the open group and does not merge with the keys typed before it.
    userReplace(selection_, NSAttributedString(), false);
}

void NSTextView::setPasteboardActions(PasteboardActions actions) { pasteboardActions() = std::move(actions); }

bool NSTextView::hasPasteboardActions() { return static_cast<bool>(pasteboardActions().paste); }

void NSTextView::drawRect(Rect) {
    cairo_t* cr = NSGraphicsContext::currentContext();
    if (!cr) return;
    // Painted before the view asks whether a widget shows the text, so the background is there in
    // both cases.
    if (drawsBackground_) {
        setTextViewColor(cr, backgroundColor_);
        cairo_rectangle(cr, bounds().minX(), bounds().minY(), bounds().width(), bounds().height());
        cairo_fill(cr);
    }
    // A host with editing widgets shows the text in the widget above.
    if (NSTextInputSurface::reportDrawn(std::dynamic_pointer_cast<NSTextView>(weak_from_this().lock()), cr, bounds())) {
        return;
    }
    auto* lm = textLayoutManager();
    if (!lm) return;
    PangoLayout* layout = lm->newPangoLayout();
    cairo_save(cr);
    cairo_rectangle(cr, bounds().minX(), bounds().minY(), bounds().width(), bounds().height());
    cairo_clip(cr);
    setTextViewColor(cr, textColor_);
    // Text starts at the inset plus the line padding: an inset of 5 and a padding of 2 put it at x
    // 7. Vertically only the inset counts.
    cairo_move_to(cr, inset_.width + (container_ ? container_->lineFragmentPadding() : 0), inset_.height);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

}  // namespace nvk
