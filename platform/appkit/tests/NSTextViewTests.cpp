/*
 * Drives the text view and the text field with inserted strings, commands and key events, and
 * reads the result back as text, selected range, undo steps, measured rectangles or drawn pixels.
 * Delegates and an input peer that record their calls let a test compare what the view asked and
 * told them. Ranges count UTF-16 units while the strings are UTF-8, so an offset is not a byte
 * index. The undo test puts the process-wide executor on a virtual clock and has to give it back,
 * and the digit test needs a font that is registered before the tests run.
 */
#include "nvk/MainExecutor.h"
#include "nvk/NSEvent.h"
#include "nvk/NSTextField.h"
#include "nvk/NSTextView.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ns_text_view_tests {

using namespace nvk;

// Records what a text view asks and tells its delegate; refuses changes
// while `veto` and handles the commands listed in `handled`.
struct Recorder : NSTextViewDelegate {
    bool veto = false;
    std::vector<std::string> handled;
    std::vector<std::string> commands;
    std::vector<std::string> changes;
    int selectionChanges = 0;

    bool textViewShouldChangeText(NSTextView&, NSRange, const std::optional<std::string>&) override { return !veto; }
    // Logs the selector before looking it up, so a command the delegate declines is in the log
    // too. The answer true means handled and keeps the view from acting; on false the view goes
    // on, for instance by inserting the tab for "insertTab:".
    bool textViewDoCommandBySelector(NSTextView&, std::string_view selector) override {
        commands.emplace_back(selector);
        return std::find(handled.begin(), handled.end(), selector) != handled.end();
    }
    void textDidChange(NSTextView& view) override { changes.push_back(view.string()); }
    void textViewDidChangeSelection(NSTextView&) override { ++selectionChanges; }
};

// Remembers the edits it is told of, as the GTK widget applies them.
struct PeerRecorder : NSTextInputPeer {
    // One edit as the peer has to repeat it. `range` is in the text before the edit and `length`
    // is that of the new text, both in UTF-16 units; `replacedCodePoints` counts the removed
    // characters. Replacing "h" by an emoji gives {0, 1}, 2, 1, and deleting the emoji gives {0,
    // 2}, 0, 1.
    struct Edit {
        NSRange range;
        std::size_t length;
        std::size_t replacedCodePoints;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    std::vector<Edit> edits;
    int selections = 0;
    int appearances = 0;
    void textDidEdit(NSRange range, std::size_t length, std::size_t replaced) override {
        edits.push_back({range, length, replaced});
    }
    void selectionDidChange() override { ++selections; }
    void appearanceDidChange() override { ++appearances; }
    bool shows = true;
    bool showsText() const override { return shows; }
};

// Builds a key press. Keys such as the arrows come without characters and are told apart by
// `code`; Shift arrives in `flags`.
NSEvent key(std::uint16_t code, std::string characters = {}, std::uint64_t flags = 0) {
    return NSEvent::keyEvent(NSEventType::keyDown, code, std::move(characters), {flags});
}

// A widget that shows the text needs no redraw of the view for it; a
// hidden one (covered) leaves the text to the view, which then redraws.
TEST(NSTextViewTests, ATextChangeRedrawsTheViewOnlyWhenItsPeerShowsNoText) {
    auto view = NSTextView::make({0, 0, 200, 100});
    auto peer = std::make_shared<PeerRecorder>();
    view->setInputPeer(peer);
    int requests = 0;
    view->setDisplayRequestHandler([&requests] { ++requests; });
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    cairo_t* cr = cairo_create(surface);
    // Drawing once clears the view's pending redraw. A view that already waits for one does not
    // ask again, so without this step the counts below could not tell the two states of the peer
    // apart.
    view->display(cr);

    view->setString("shown by the widget");
    EXPECT_EQ(requests, 0);
    peer->shows = false;
    view->setString("drawn by the view");
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(view->needsDisplay());
    // The handler refers to `requests`, which is declared after the view and so is destroyed
    // before it. Dropping the handler keeps the view from calling into a dead variable.
    view->setDisplayRequestHandler(nullptr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(NSTextViewTests, EditsGoThroughTheQuestionTheStorageAndTheNotification) {
    auto view = NSTextView::make({0, 0, 200, 100});
    auto delegate = std::make_shared<Recorder>();
    auto peer = std::make_shared<PeerRecorder>();
    view->setDelegate(delegate);
    view->setInputPeer(peer);

    view->insertText("héllo");
    // "héllo" is 5 units long although it takes 6 bytes, so {1, 4} covers "éllo". Inserting "ey"
    // there gives "hey" with the caret at 1 + 2 = 3, and the peer hears of 4 removed characters.
    view->setSelectedRange({1, 4});
    view->insertText("ey");
    EXPECT_EQ(view->string(), "hey");
    EXPECT_EQ(view->selectedRange(), (NSRange{3, 0}));
    EXPECT_EQ(delegate->changes, (std::vector<std::string>{"héllo", "hey"}));
    ASSERT_EQ(peer->edits.size(), 2u);
    EXPECT_EQ(peer->edits[1], (PeerRecorder::Edit{{1, 4}, 2, 4}));

    // A replacement range wins over the selection; a surrogate pair is
    // one character for deletion and movement.
    view->insertText("😀", {0, 1});
    EXPECT_EQ(view->string(), "😀ey");
    EXPECT_EQ(peer->edits.back(), (PeerRecorder::Edit{{0, 1}, 2, 1}));
    // The emoji takes offsets 0 and 1, so 2 is the place just behind it. Deleting backward must
    // take both units, as one alone would leave half a surrogate pair, which is not valid text.
    view->setSelectedRange({2, 0});
    view->doCommandBySelector("deleteBackward:");
    EXPECT_EQ(view->string(), "ey");
    EXPECT_EQ(peer->edits.back(), (PeerRecorder::Edit{{0, 2}, 0, 1}));

    delegate->veto = true;
    view->insertText("x");
    view->doCommandBySelector("deleteForward:");
    EXPECT_EQ(view->string(), "ey");
    // Four edits were accepted so far: "héllo", "hey", the emoji and its deletion. The vetoed
    // insertion and the vetoed deletion add nothing.
    EXPECT_EQ(delegate->changes.size(), 4u);
    delegate->veto = false;

    view->setEditable(false);
    view->insertText("x");
    EXPECT_EQ(view->string(), "ey");

    // Programmatic text asks nobody and reports no change.
    view->setString("plain");
    EXPECT_EQ(delegate->changes.size(), 4u);
    EXPECT_EQ(view->selectedRange(), (NSRange{5, 0}));
}

// Sends key presses and checks the selector each one turns into. The plain letter is inserted
// without passing the command hook, so the list begins with "insertNewline:". At first the
// delegate takes Escape alone; Return and Tab fall through to the view, which inserts their
// characters.
TEST(NSTextViewTests, KeysBecomeCommandsTheDelegateSeesFirst) {
    auto view = NSTextView::make({0, 0, 200, 100});
    auto delegate = std::make_shared<Recorder>();
    delegate->handled = {"cancelOperation:"};
    view->setDelegate(delegate);

    view->keyDown(key(KeyCode::a, "a"));
    view->keyDown(key(KeyCode::returnKey, "\r"));
    view->keyDown(key(KeyCode::escape, "\x1b"));
    view->keyDown(key(KeyCode::tab, "\t"));
    view->keyDown(key(KeyCode::leftArrow, {}, NSEventModifierFlags::shift));
    view->keyDown(key(KeyCode::upArrow));
    EXPECT_EQ(delegate->commands, (std::vector<std::string>{"insertNewline:", "cancelOperation:", "insertTab:",
                                                            "moveLeftAndModifySelection:", "moveUp:"}));
    EXPECT_EQ(view->string(), "a\n\t");

    // A handled newline inserts nothing.
    delegate->handled.push_back("insertNewline:");
    view->keyDown(key(KeyCode::returnKey, "\r"));
    EXPECT_EQ(view->string(), "a\n\t");

    // A field editor leaves Return and Tab to its field.
    auto editor = NSTextView::make({0, 0, 200, 20});
    editor->setFieldEditor(true);
    editor->insertText("one");
    editor->doCommandBySelector("insertNewline:");
    editor->doCommandBySelector("insertTab:");
    EXPECT_EQ(editor->string(), "one");
}

// Runs each movement on a fresh view holding "ab\ncde\nf", whose lines start at offsets 0, 3 and 7
// and whose text ends at 8. From {5, 0}, column 2 of the second line, moving up lands at 0 + 2 =
// 2, and moving down would give 7 + 2 = 9, so it stops at 8. With text selected, a plain left or
// right move collapses to that side of the selection and goes no further.
TEST(NSTextViewTests, SelectionMoves) {
    struct Case {
        NSRange start;
        const char* selector;
        NSRange expected;
    } cases[] = {
        {{2, 0}, "moveLeft:", {1, 0}},
        {{0, 0}, "moveLeft:", {0, 0}},
        {{1, 2}, "moveLeft:", {1, 0}},
        {{1, 2}, "moveRight:", {3, 0}},
        {{5, 0}, "moveUp:", {2, 0}},       // "ab\ncde\nf": column 2 of line 2 to the end of line 1
        {{1, 0}, "moveDown:", {4, 0}},
        {{5, 0}, "moveDown:", {8, 0}},     // the short last line ends the move
        {{1, 0}, "moveUp:", {0, 0}},
        {{8, 0}, "moveDown:", {8, 0}},
        {{4, 0}, "moveToEndOfLine:", {6, 0}},
        {{4, 0}, "moveToBeginningOfLine:", {3, 0}},
        {{4, 0}, "moveRightAndModifySelection:", {4, 1}},
        {{4, 0}, "moveLeftAndModifySelection:", {3, 1}},
        {{4, 0}, "moveToEndOfDocumentAndModifySelection:", {4, 4}},
    };
    for (const auto& c : cases) {
        auto view = NSTextView::make({0, 0, 200, 100});
        view->setString("ab\ncde\nf");
        view->setSelectedRange(c.start);
        view->doCommandBySelector(c.selector);
        EXPECT_EQ(view->selectedRange(), c.expected) << c.selector << " from " << c.start.location;
    }
    // Extending twice keeps the anchor.
    auto view = NSTextView::make({0, 0, 200, 100});
    // The anchor is at 3. Two steps left give {1, 2}, and the step right moves the loose left end
    // back to 2, which leaves {2, 1}. Moving the right end instead would give {1, 3}.
    view->setString("abcdef");
    view->setSelectedRange({3, 0});
    view->doCommandBySelector("moveLeftAndModifySelection:");
    view->doCommandBySelector("moveLeftAndModifySelection:");
    view->doCommandBySelector("moveRightAndModifySelection:");
    EXPECT_EQ(view->selectedRange(), (NSRange{2, 1}));
}

TEST(NSTextViewTests, MarkedTextIsReplacedByItsCommitAndUndoesAsOneEdit) {
    auto view = NSTextView::make({0, 0, 200, 100});
    view->insertText("a");
    // The second argument is the selection inside the marked text, {1, 0} being the caret after
    // "k". NSNotFound names no range to replace, so the text goes in at the caret, and the next
    // call replaces the marked run: "a" + "ka", not "a" + "kka".
    view->setMarkedText("k", {1, 0}, {NSNotFound, 0});
    view->setMarkedText("ka", {2, 0}, {NSNotFound, 0});
    EXPECT_TRUE(view->hasMarkedText());
    EXPECT_EQ(view->markedRange(), (NSRange{1, 2}));
    EXPECT_EQ(view->string(), "aka");
    view->insertText("か");
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->string(), "aか");
    EXPECT_EQ(view->selectedRange(), (NSRange{2, 0}));

    // One undo leads from the committed text straight to "a". The provisional "k" and "ka" are no
    // steps of their own, so undoing does not bring half-composed letters back.
    view->undoManager()->undo();
    EXPECT_EQ(view->string(), "a");
    view->undoManager()->redo();
    EXPECT_EQ(view->string(), "aか");

    // An emptied composition leaves nothing; unmarking keeps the characters.
    view->setMarkedText("x", {1, 0}, {NSNotFound, 0});
    view->setMarkedText("", {0, 0}, {NSNotFound, 0});
    EXPECT_FALSE(view->hasMarkedText());
    EXPECT_EQ(view->string(), "aか");
    view->setMarkedText("y", {1, 0}, {NSNotFound, 0});
    view->unmarkText();
    EXPECT_EQ(view->string(), "aかy");
    EXPECT_FALSE(view->hasMarkedText());
}

// Undo brings back the selection that was there before the edit, so "one" is selected again as it
// was when "two" replaced it. Setting the selection also ends the typing run, which keeps the two
// insertions apart as separate steps.
TEST(NSTextViewTests, UndoRestoresTextAndSelection) {
    auto view = NSTextView::make({0, 0, 200, 100});
    view->insertText("one");
    view->setSelectedRange({0, 3});
    view->insertText("two");
    view->doCommandBySelector("undo:");
    EXPECT_EQ(view->string(), "one");
    EXPECT_EQ(view->selectedRange(), (NSRange{0, 3}));
    view->doCommandBySelector("redo:");
    EXPECT_EQ(view->string(), "two");
    view->setAllowsUndo(false);
    // With undo turned off there is no manager at all, so callers have to check the pointer before
    // they use it.
    EXPECT_EQ(view->undoManager(), nullptr);
}

TEST(NSTextViewTests, TypingAttributesFontAndAppearanceReachThePeer) {
    auto view = NSTextView::make({0, 0, 200, 100});
    auto peer = std::make_shared<PeerRecorder>();
    view->setInputPeer(peer);
    view->insertText("a");
    view->setFont(NSFont::systemFont(20, NSFont::Weight::bold()));
    view->insertText("b");
    // Offset 1 is the "b", typed after the font change. get_if yields null for a missing attribute
    // as well as for one of another kind, so the assertion has to come before the pointer is used.
    const auto* font = std::get_if<RichTextFont>(view->textStorage()->attribute(kFontAttributeName, 1));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pointSize, 20);
    EXPECT_TRUE(font->has(RichTextFont::kBoldTrait));
    EXPECT_EQ(view->font()->pointSize(), 20);
    view->setInsertionPointColor(NSColor::sRGB(1, 0, 0));
    view->setTextContainerInset({4, 6});
    EXPECT_EQ(peer->appearances, 3);
    view->setTextContainerInset({4, 6});
    EXPECT_EQ(peer->appearances, 3) << "the same inset again is no change";
    view->setFont(std::nullopt);
    EXPECT_FALSE(view->font());
}

TEST(NSTextViewTests, UsedRectGrowsByALineAndStopsAtTheLineLimit) {
    auto view = NSTextView::make({0, 0, 300, 100});
    view->setTextContainerInset({0, 3});
    // Empty text still measures one line high. Its width is the line fragment padding on both
    // sides with nothing between.
    const Rect empty = view->usedRect();
    EXPECT_GT(empty.height(), 10);
    EXPECT_EQ(empty.minY(), 3);
    EXPECT_EQ(empty.width(), 2 * view->textContainer()->lineFragmentPadding());
    view->setString("one");
    const double line = view->usedRect().height();
    EXPECT_DOUBLE_EQ(line, empty.height());
    view->setString("one\ntwo\nthree");
    EXPECT_NEAR(view->usedRect().height(), 3 * line, 1);

    // Long text wraps at the view's width less the insets.
    view->setString(std::string(200, 'w'));
    // The 200 letters have no space among them, so the lines must break inside the word to stay
    // within the view.
    EXPECT_LE(view->usedRect().width(), 300);
    EXPECT_GT(view->usedRect().height(), 2 * line);

    view->textContainer()->setMaximumNumberOfLines(2);
    view->textContainer()->setLineBreakMode(NSLineBreakMode::byTruncatingTail);
    EXPECT_NEAR(view->usedRect().height(), 2 * line, 1);

    view->setString("x");
    view->sizeToFit();
    // The used height leaves the container inset out, while the frame includes it above and below:
    // one line + 2 * 3.
    EXPECT_DOUBLE_EQ(view->frame().height(), line + 6);

    // Without a layout manager there is no text and nothing to measure.
    view->textContainer()->setTextLayoutManager(nullptr);
    EXPECT_EQ(view->textStorage(), nullptr);
    EXPECT_EQ(view->string(), "");
    EXPECT_EQ(view->attributedText().length(), 0u);
    view->setString("ignored");
    EXPECT_EQ(view->usedRect().height(), 0);
}

TEST(NSTextViewTests, DragTypesFollowTheRichTextAndGraphicsFlags) {
    auto view = NSTextView::make();
    // Asks the view afresh on each call, so a check sees the flags as they are now. The list is
    // held in a local because both iterators must come from the same container.
    auto has = [&](std::string_view type) {
        auto types = view->acceptableDragTypes();
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    EXPECT_TRUE(has(kPasteboardTypeRTF));
    EXPECT_FALSE(has(kPasteboardTypePNG));
    view->setImportsGraphics(true);
    EXPECT_TRUE(has(kPasteboardTypePNG));
    view->setRichText(false);
    EXPECT_FALSE(has(kPasteboardTypeRTF));
    EXPECT_TRUE(has(kPasteboardTypeString));
}

struct FieldRecorder : NSTextFieldDelegate {
    int changes = 0;
    std::vector<std::string> commands;
    void controlTextDidChange(NSTextField&) override { ++changes; }
    bool controlTextViewDoCommandBySelector(NSTextField&, NSTextView&, std::string_view selector) override {
        commands.emplace_back(selector);
        return selector == "cancelOperation:";
    }
};

// Follows a text field through editing. selectText starts it by providing a field editor, text
// typed there goes into the field's value at once, and Return or Tab ends it, after which
// currentEditor is null and the value stays.
TEST(NSTextViewTests, TextFieldEditsInItsFieldEditor) {
    auto field = NSTextField::textFieldWithString("name");
    auto delegate = std::make_shared<FieldRecorder>();
    field->setDelegate(delegate);
    int actions = 0;
    field->setAction([&](NSTextField&) { ++actions; });
    EXPECT_FALSE(field->currentEditor());
    EXPECT_GT(field->intrinsicContentSize().height, 10);

    field->selectText();
    auto editor = field->currentEditor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isFieldEditor());
    EXPECT_EQ(editor->textContainer()->maximumNumberOfLines(), 1);
    EXPECT_EQ(editor->selectedRange(), (NSRange{0, 4}));
    editor->insertText("Ada");
    EXPECT_EQ(field->stringValue(), "Ada");
    EXPECT_EQ(delegate->changes, 1);

    // Escape is the delegate's here; Return sends the action, ends editing
    // and is left to the window (its default action).
    EXPECT_TRUE(editor->performCommand("cancelOperation:"));
    // The result says whether the command was used up, not whether it did anything: it is false
    // here although the action has run and the editor is gone.
    EXPECT_FALSE(editor->performCommand("insertNewline:"));
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(field->currentEditor());
    EXPECT_EQ(field->stringValue(), "Ada");
    EXPECT_EQ(delegate->commands, (std::vector<std::string>{"cancelOperation:", "insertNewline:"}));

    field->selectText();
    // The second round of editing gets the same editor object as the first, which is why `editor`
    // is still the one to look at below. A value set on the field during editing has to reach it,
    // since it holds the text being edited.
    ASSERT_EQ(field->currentEditor(), editor);
    field->setStringValue("Grace");
    EXPECT_EQ(editor->string(), "Grace");
    editor->keyDown(key(KeyCode::tab, "\t"));
    EXPECT_FALSE(field->currentEditor());
    EXPECT_EQ(field->stringValue(), "Grace");

    auto label = NSTextField::labelWithString("label");
    EXPECT_FALSE(label->isEditable());
    label->selectText();
    EXPECT_FALSE(label->currentEditor());
}

// Steps of typing and editing, then the text after each undo in turn.
struct UndoCase {
    const char* name;
    std::function<void(NSTextView&)> edit;
    // The text after each undo, newest step first. The length of the list is also the number of
    // steps expected, since nothing may be left to undo afterwards.
    std::vector<std::string> afterEachUndo;
};

// Sends one key press per byte, so `text` must be ASCII: a multi-byte UTF-8 character would arrive
// in pieces. The key code is 0 throughout, which leaves it to the characters to say what is typed.
void type(NSTextView& view, std::string_view text) {
    for (char c : text) view.interpretKeyEvent(key(0, std::string(1, c)));
}

TEST(NSTextViewTests, TypingIsOneUndoStepUntilAPauseASelectionChangeOrACommand) {
    auto& main = MainExecutor::shared();
    // The length of a pause is taken from the executor's clock. On a virtual clock the test moves
    // time itself, without waiting: 1 second keeps a typing run going and 3 seconds end it.
    main.useVirtualClock();
    const std::vector<UndoCase> cases{
        {"a typed word", [](NSTextView& v) { type(v, " word"); }, {"Hello"}},
        {"the delete key joins typing",
         [](NSTextView& v) {
             type(v, " wq");
             v.interpretKeyEvent(key(KeyCode::deleteKey));
             type(v, "ord");
         },
         {"Hello"}},
        {"a pause",
         [&](NSTextView& v) {
             type(v, " wo");
             main.advance(Duration::seconds(3));
             type(v, "rd");
         },
         {"Hello wo", "Hello"}},
        {"a short pause does not",
         [&](NSTextView& v) {
             type(v, " wo");
             main.advance(Duration::seconds(1));
             type(v, "rd");
         },
         {"Hello"}},
        {"a caret moved away and back",
         [](NSTextView& v) {
             type(v, " wo");
             // The caret ends at the offset where it began, so comparing positions would not show
             // that it has moved. The movement itself must close the step.
             v.interpretKeyEvent(key(KeyCode::leftArrow));
             v.interpretKeyEvent(key(KeyCode::rightArrow));
             type(v, "rd");
         },
         {"Hello wo", "Hello"}},
        {"a selection set from outside",
         [](NSTextView& v) {
             type(v, " wo");
             v.setSelectedRange({0, 0});
             type(v, "<");
         },
         {"Hello wo", "Hello"}},
        {"a command between",
         [](NSTextView& v) {
             type(v, " wo");
             v.doCommandBySelector("copy:");  // leaves text and selection alone
             type(v, "rd");
         },
         {"Hello wo", "Hello"}},
        {"a paste of two strings",
         [](NSTextView& v) {
             type(v, " a");
             // The two insertions form one step that joins neither the " a" before it nor the "b"
             // after it. From "Hello a1234b" the undos therefore pass "Hello a1234", "Hello a" and
             // "Hello".
             v.performEditsAsOneStep([&] {
                 v.insertText("12", v.selectedRange());
                 v.insertText("34", v.selectedRange());
             });
             type(v, "b");
         },
         {"Hello a1234", "Hello a", "Hello"}},
        {"a composition's commit",
         [](NSTextView& v) {
             type(v, " a");
             v.setMarkedText("k", {1, 0}, {NSNotFound, 0});
             v.setMarkedText("ka", {2, 0}, {NSNotFound, 0});
             v.insertText("か");
             type(v, "b");
         },
         {"Hello aか", "Hello a", "Hello"}},
        {"the editing widget's inserts and deletes at the caret",
         [](NSTextView& v) {
             // These edits name their ranges instead of using the selection, and each touches the
             // caret left by the one before: "ab" at 5, "c" at 7, the deletion of that "c", then
             // "d" at 7. The result "Helloabd" is a single step.
             v.insertText("ab", {5, 0});
             v.insertText("c", {7, 0});
             v.insertText("", {7, 1});
             v.insertText("d", {7, 0});
         },
         {"Hello"}},
        {"typing over a selection",
         [](NSTextView& v) {
             v.setSelectedRange({0, 5});
             type(v, "Bye");
         },
         {"Hello"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = NSTextView::make({0, 0, 200, 100});
        // setString records no undo step and leaves the caret at 5, so a case starts with nothing
        // to undo and types at the end of the word.
        view->setString("Hello");
        c.edit(*view);
        const std::string edited = view->string();
        for (const auto& expected : c.afterEachUndo) {
            view->doCommandBySelector("undo:");
            EXPECT_EQ(view->string(), expected);
        }
        EXPECT_FALSE(view->undoManager()->canUndo());
        // Redo brings it all back in as many steps.
        for (std::size_t i = 0; i < c.afterEachUndo.size(); ++i) view->doCommandBySelector("redo:");
        EXPECT_EQ(view->string(), edited);
        EXPECT_FALSE(view->undoManager()->canRedo());
    }
    // The executor is shared by the process, so the real clock must be back before another test
    // relies on time. The checks above are EXPECTs, which carry on after a failure and so still
    // reach this line.
    main.useRealClock();
}

TEST(NSTextViewTests, TheUndoStackKeepsItsLevelsOldestDroppedFirst) {
    auto view = NSTextView::make({0, 0, 200, 100});
    const std::size_t levels = view->undoManager()->levelsOfUndo();
    ASSERT_GT(levels, 0u);
    // Each insertion is wrapped as a step of its own, as bare insertions at the caret could join
    // into one run and never fill the stack. With 20 steps more than there are levels, the 20
    // oldest are dropped, so their letters remain when everything else has been undone.
    for (std::size_t i = 0; i < levels + 20; ++i) view->performEditsAsOneStep([&] { view->insertText("x"); });
    EXPECT_EQ(view->undoManager()->undoCount(), levels);
    while (view->undoManager()->canUndo()) view->doCommandBySelector("undo:");
    EXPECT_EQ(view->string(), std::string(20, 'x'));

    NSUndoManager manager;
    manager.setLevelsOfUndo(2);
    std::vector<int> ran;
    // With two levels, registering 0 to 3 drops 0 and 1, so 3 runs and then 2. Each action
    // registers another one as it runs, the way an undone edit provides for its redo.
    for (int i = 0; i < 4; ++i) {
        manager.registerUndo([&, i] {
            ran.push_back(i);
            manager.registerUndo([] {});
        });
    }
    EXPECT_EQ(manager.undoCount(), 2u);
    while (manager.canUndo()) manager.undo();
    EXPECT_EQ(ran, (std::vector<int>{3, 2}));
    // A group stays one step, its actions undone newest first.
    manager.beginUndoGrouping();
    for (int i = 10; i < 13; ++i) manager.registerUndo([&, i] { ran.push_back(i); });
    // The inner group closes into the outer one and does not count by itself. Its action 13 was
    // registered last and so runs first, before 12, 11 and 10.
    manager.beginUndoGrouping();
    manager.registerUndo([&] { ran.push_back(13); });
    manager.endUndoGrouping();
    manager.endUndoGrouping();
    EXPECT_EQ(manager.undoCount(), 1u);
    manager.undo();
    EXPECT_EQ(ran, (std::vector<int>{3, 2, 13, 12, 11, 10}));
}

// The ink of a field drawn on white: the box around its non-white pixels
// inside the bezel.
struct Ink {
    // These start values describe an empty box: the first pixel found lies below 1 << 20 and above
    // -1 and so sets all four edges. A maxX still at -1 means no ink. The edges are inclusive,
    // hence the + 1: columns 10 to 19 are 10 wide.
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};
// Draws the view on white and widens the box by each pixel that differs. The outer 4 pixels on
// each side are skipped to leave out the bezel.
Ink inkOf(NSView& view, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    view.display(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    Ink ink;
    for (int y = 4; y < height - 4; ++y) {
        // The stride is in bytes and may exceed 4 * width, so the row is located on the byte
        // pointer before the cast to pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
        for (int x = 4; x < width - 4; ++x) {
            // The mask drops the alpha byte and compares colour alone. Antialiased edge pixels are
            // not pure white and count as ink.
            if ((row[x] & 0xffffff) == 0xffffff) continue;
            ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
        }
    }
    cairo_surface_destroy(s);
    return ink;
}

TEST(NSTextViewTests, PlaceholderValueAndTypedTextShareOneSize) {
    auto field = NSTextField::textFieldWithString("");
    field->setFont(NSFont::systemFont(20));
    field->setFrame({0, 0, 220, 40});
    field->setPlaceholderString("Hxg");
    const Ink placeholder = inkOf(*field, 220, 40);
    field->setStringValue("Hxg");
    const Ink value = inkOf(*field, 220, 40);
    field->setStringValue("");
    field->selectText();
    ASSERT_TRUE(field->currentEditor());
    field->currentEditor()->insertText("Hxg");
    const Ink typed = inkOf(*field, 220, 40);
    // Three blank pictures would have equal boxes as well, so the test first makes sure that the
    // typed text left ink.
    ASSERT_GT(typed.maxX, 0);
    for (const Ink& ink : {placeholder, value}) {
        EXPECT_NEAR(ink.height(), typed.height(), 1);
        EXPECT_NEAR(ink.width(), typed.width(), 1);
        EXPECT_NEAR(ink.minY, typed.minY, 1);
    }
}

// The fixture font joins the process's fonts before any text is laid out
// (Pango reads the font list once): its digits are proportional unless
// "tnum" is on, where the installed families' are tabular either way.
class ProportionalDigitsFont : public ::testing::Environment {
public:
    void SetUp() override {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(NVK_TEST_FONTS_DIR "/ProportionalDigits.ttf"));
    }
};
// Registered while globals are initialised, so it is in place before the runner sets up its
// environments. GoogleTest takes ownership of the object and deletes it, so nothing here may.
[[maybe_unused]] const auto* const kProportionalDigitsFont = ::testing::AddGlobalTestEnvironment(new ProportionalDigitsFont);

// A monospaced-digit font draws tabular digits in a text field, a one-line
// text view and a run of rich text, measured as drawn.
TEST(NSTextViewTests, AMonospacedDigitFontDrawsDigitsOfOneWidth) {
    const NSFontDescriptor family = NSFont::systemFont(20).fontDescriptor().withFamily("Proportional Digits Test");
    const auto proportional = NSFont::make(family.withMonospacedDigits(false), 20);
    const auto tabular = NSFont::make(family.withMonospacedDigits(true), 20);
    ASSERT_TRUE(proportional && tabular);
    ASSERT_TRUE(tabular->hasMonospacedDigits());
    auto fieldWidth = [](const NSFont& font, const std::string& text) {
        auto field = NSTextField::labelWithString("");
        field->setFont(font);
        field->setStringValue(text);
        return field->intrinsicContentSize().width;
    };
    auto viewWidth = [](const NSFont& font, const std::string& text) {
        auto view = NSTextView::make({0, 0, 400, 40});
        view->textContainer()->setMaximumNumberOfLines(1);
        view->setFont(font);
        view->setString(text);
        return view->usedRect().width();
    };
    // Rich text: a bold run keeps the default font's tabular digits (a run's
    // font says family, size, traits and weight; the rest is the default's).
    auto runWidth = [&](const std::string& text) {
        NSTextContainer container;
        auto& lm = *container.textLayoutManager();
        lm.setDefaultFont(*tabular);
        NSMutableAttributedString s(text);
        s.addAttribute(kFontAttributeName, richTextFont(*tabular).adding(RichTextFont::kBoldTrait), {0, s.length()});
        lm.textStorage()->setAttributedString(s);
        return lm.usageBoundsForTextContainer().width();
    };
    // Guards the checks below: with another family whose digits all have one width, the tabular
    // comparisons would pass and prove nothing. The margin of 10 is well above the 0.5 that counts
    // as equal.
    ASSERT_LT(fieldWidth(*proportional, "1111"), fieldWidth(*proportional, "0000") - 10)
        << "the fixture font is missing: its ones are narrower than its zeros";
    EXPECT_NEAR(fieldWidth(*tabular, "1111"), fieldWidth(*tabular, "0000"), 0.5) << "text field";
    EXPECT_NEAR(viewWidth(*tabular, "1111"), viewWidth(*tabular, "0000"), 0.5) << "one-line text view";
    EXPECT_LT(viewWidth(*proportional, "1111"), viewWidth(*proportional, "0000") - 10);
    EXPECT_NEAR(runWidth("1111"), runWidth("0000"), 0.5) << "rich text run";
    // The view gives its font back whole, so what hosts it (an editing
    // widget) draws the digits the same way.
    auto view = NSTextView::make({0, 0, 400, 40});
    view->setFont(*tabular);
    ASSERT_TRUE(view->font());
    EXPECT_TRUE(view->font()->hasMonospacedDigits());
}

// The container's line limit bounds the lines of the whole text, not of
// each paragraph: measured and drawn layouts hold the same lines, the last
// ending in an ellipsis where visible text was left out.
TEST(NSTextViewTests, TheLineLimitCountsTheLinesOfTheWholeText) {
    auto view = NSTextView::make({0, 0, 300, 100});
    view->setString("one");
    const double line = view->usedRect().height();
    view->textContainer()->setLineBreakMode(NSLineBreakMode::byTruncatingTail);
    struct Case {
        std::string text;
        int limit;
        int lines;
        std::string shown;
    };
    // A limit of 2 on three words hides "three", so the second line ends in an ellipsis. After
    // leading blank lines the ellipsis stands on a line alone, because the visible text comes
    // later. When the lines left out are all blank, as in the last case, there is no ellipsis.
    for (const auto& c : std::vector<Case>{{"one\ntwo\nthree", 1, 1, "one\u2026"},
                                           {"one\ntwo\nthree", 2, 2, "one\ntwo\u2026"},
                                           {"one\ntwo\nthree", 4, 3, "one\ntwo\nthree"},
                                           {"\n\n\nfirst words", 2, 2, "\n\u2026"},
                                           {"first words\n\n\n", 1, 1, "first words"}}) {
        SCOPED_TRACE(c.text + " limit " + std::to_string(c.limit));
        view->textContainer()->setMaximumNumberOfLines(c.limit);
        view->setString(c.text);
        EXPECT_NEAR(view->usedRect().height(), c.lines * line, 1);
        // The test owns the new layout and releases it below. pango_layout_get_text returns memory
        // that belongs to the layout, so the text has to be compared before the release.
        PangoLayout* drawn = view->textContainer()->textLayoutManager()->newPangoLayout();
        EXPECT_EQ(pango_layout_get_line_count(drawn), c.lines);
        EXPECT_EQ(std::string(pango_layout_get_text(drawn)), c.shown);
        g_object_unref(drawn);
    }
}

}  // namespace ns_text_view_tests
