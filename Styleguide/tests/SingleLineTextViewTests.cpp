// The single-line text view on the text model (edits, commands, focus,
// select-all requests, the binding both ways, vertical centring).

#include <gtest/gtest.h>

#include "CapturingLogSink.h"
#include "nvk/AssetTokens.h"
#include "nvk/MacSingleLineTextView.h"
#include "nvk/SingleLineNSTextView.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSTextContainer.h"
#include "nvk/NSWindow.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"

#include "StyleguideViewTest.h"

namespace nvk::single_line_text_view_tests {

using ui::View;

using Subject = PassthroughSubject<Void, Never>;

// What the closures and the binding saw.
struct Record {
    // Closure names in the order they were called.
    std::vector<std::string> commands;
    // Counts only writes made by the field through its binding; a test that sets the state
    // directly is not counted.
    int bindingWrites = 0;
    int resigned = 0;
    // Empty until Field's body has run; afterwards it lets a test read the text or change it from
    // outside the field.
    std::optional<ui::State<std::string>> text;
};

// The closure holds the record by shared pointer, so the record lives as long as the action does.
OptionalAction logging(const std::shared_ptr<Record>& r, std::string name) {
    return [r, name] { r->commands.push_back(name); };
}

// Hosts one text view under test and wires its binding, publishers and closures to a Record. The
// test keeps its own copy of each Subject; a value sent there reaches the field, because copies
// share their subscribers.
struct Field {
    // Body dereferences this, so it must be set before the view is hosted; show does so, and a
    // test that builds its own host has to do it itself.
    std::shared_ptr<Record> record{};
    Subject focus{};
    std::optional<Subject> selectAll{};
    bool withCommands = true;
    bool hasFocusRing = false;
    double height = 24;
    View body(ui::ViewContext& ctx) const {
        // The initial five characters are what the caret positions and selection lengths in the
        // tests count on.
        auto text = ctx.state(std::string("hello"));
        record->text = text;
        auto r = record;
        // Wraps the state so that each write from the field is counted and then passed on. Reads
        // go straight through.
        ui::Binding<std::string> counting([text] { return text.get(); }, [text, r](std::string v) {
            ++r->bindingWrites;
            text.set(std::move(v));
        });
        MacSingleLineTextView field{.text = counting, .hasFocusRing = hasFocusRing, .focusPublisher = eraseToAnyPublisher(focus)};
        if (selectAll) field.selectAllPublisher = eraseToAnyPublisher(*selectAll);
        // When this is off the closures keep their defaults, and the commands fall to the text
        // view's standard handling.
        if (withCommands) {
            field.insertNewLine = logging(r, "newline");
            field.cancelOperation = logging(r, "cancel");
            field.insertTab = logging(r, "tab");
            field.moveUp = logging(r, "up");
            field.moveDown = logging(r, "down");
        }
        // Set whatever withCommands says, so loss of focus is recorded in every test.
        field.resignFirstResponder = [r] { ++r->resigned; };
        return View(field) | ui::frame(200, height);
    }
};

class SingleLineTextViewTests : public test_support::StyleguideViewTest {
protected:
    std::shared_ptr<Record> record = std::make_shared<Record>();
    // One window serves every host a test shows, so its first responder is the place to look for
    // the focused text view.
    std::shared_ptr<NSWindow> window = NSWindow::make();
    std::unique_ptr<ui::HeadlessHost> host;

    void TearDown() override {
        // The host and its views go first, while what the base fixture set up is still in place.
        host.reset();
        StyleguideViewTest::TearDown();
    }
    // Replaces any earlier host with one showing this field, and gives the field the fixture's
    // record whatever record it came with.
    void show(Field field) {
        field.record = record;
        host = std::make_unique<ui::HeadlessHost>(View(field), ui::HeadlessHost::Options{.size = {240, 60}, .scale = 1});
        // The window reaches the field only through the environment, and the update that follows
        // lets the field see it. Without this step a focus request has no window to act on.
        host->graph().setEnvironment(host->graph().environment().with<ui::HostingWindowKey>(window));
        host->update();
    }
    // Focuses the field through its publisher; its text view is then the
    // window's first responder.
    std::shared_ptr<SingleLineNSTextView::CommandReactingTextView> focus(const Subject& subject) {
        // Focus moves during the send itself, so the first responder can be read at once, without
        // running the main executor. A failed cast is reported but not fatal, and the caller then
        // gets null.
        subject.send(Void{});
        auto view = std::dynamic_pointer_cast<SingleLineNSTextView::CommandReactingTextView>(window->firstResponder());
        EXPECT_NE(view, nullptr);
        return view;
    }
};

TEST_F(SingleLineTextViewTests, AReplacementWithALineFeedIsRefusedWhole) {
    struct Case {
        std::string pasted;
        std::string expected;
    };
    // A line feed anywhere refuses the whole insertion, also within a carriage return and line
    // feed pair; nothing is trimmed or kept in part. A lone carriage return is let through.
    for (const auto& c : std::vector<Case>{{"a\nb", ""}, {"a\r\nb", ""}, {"\n", ""}, {"ab", "ab"}, {"a\rb", "a\rb"}}) {
        Subject focusing;
        show(Field{.focus = focusing});
        auto text = focus(focusing);
        text->setSelectedRange({0, text->string().size()});
        text->insertText("");  // empties the field
        // Emptying the field wrote the binding too, so the count restarts here. From now on a
        // refused text must give 0 writes and an accepted one exactly 1.
        record->bindingWrites = 0;
        text->insertText(c.pasted);
        EXPECT_EQ(text->string(), c.expected) << c.pasted;
        EXPECT_EQ(record->text->get(), c.expected) << c.pasted;
        EXPECT_EQ(record->bindingWrites, c.expected.empty() ? 0 : 1) << c.pasted;
    }
}

TEST_F(SingleLineTextViewTests, EachCommandGoesToItsClosureOrToTheStandardHandling) {
    struct Case {
        std::string selector;
        std::string closure;
    };
    const std::vector<Case> cases{{"insertNewline:", "newline"},
                                  {"cancelOperation:", "cancel"},
                                  {"insertTab:", "tab"},
                                  {"moveUp:", "up"},
                                  {"moveDown:", "down"}};
    // The same five commands run twice: first with closures, which must take the command over
    // entirely, then without them.
    for (bool withCommands : {true, false}) {
        for (const auto& c : cases) {
            Subject focusing;
            *record = {};
            show(Field{.focus = focusing, .withCommands = withCommands});
            auto text = focus(focusing);
            // The caret starts between the ends of "hello", so that standard handling of up or
            // down would show as a move to 0 or 5.
            text->setSelectedRange({2, 0});
            text->doCommandBySelector(c.selector);
            EXPECT_EQ(text->string(), "hello") << c.selector << " never edits a single line";
            if (withCommands) {
                EXPECT_EQ(record->commands, std::vector<std::string>{c.closure}) << c.selector;
                EXPECT_EQ(text->selectedRange().location, 2u) << c.selector << ": the standard handling is skipped";
            } else {
                EXPECT_TRUE(record->commands.empty()) << c.selector;
                // Up and down move the caret to the ends of the one line.
                if (c.selector == "moveUp:") {
                    EXPECT_EQ(text->selectedRange().location, 0u);
                }
                if (c.selector == "moveDown:") {
                    EXPECT_EQ(text->selectedRange().location, 5u);
                }
            }
        }
    }
    // Any other command always reaches the text view.
    Subject focusing;
    *record = {};
    // With all five closures set, a command that has none still moves the caret, here from 2 to 1.
    show(Field{.focus = focusing});
    auto text = focus(focusing);
    text->setSelectedRange({2, 0});
    text->doCommandBySelector("moveLeft:");
    EXPECT_EQ(text->selectedRange().location, 1u);
    EXPECT_TRUE(record->commands.empty());
}

TEST_F(SingleLineTextViewTests, TheExteriorFocusRingShowsOnlyWhileTheFieldHasFocus) {
    // The field is 200 × 24 in the middle of the 240 × 60 page: a probe
    // just outside its left edge.
    auto probe = [&] {
        host->update();
        // The field starts at x = (240 - 200) / 2 = 20, so x = 19 is the first pixel outside it,
        // and y = 30 is halfway down the page.
        return host->render()->pixelAt({19, 30});
    };
    for (bool hasFocusRing : {true, false}) {
        Subject focusing;
        show(Field{.focus = focusing, .hasFocusRing = hasFocusRing});
        // Taken before the field has focus; a later difference from this colour is the ring.
        const auto page = probe();
        auto ringShown = [&] { return probe() != page; };
        focus(focusing);
        EXPECT_EQ(ringShown(), hasFocusRing) << "with focus, ring type " << hasFocusRing;
        // Clearing the first responder must bring the page colour back, also in the round where no
        // ring was drawn.
        window->makeFirstResponder(nullptr);
        EXPECT_FALSE(ringShown()) << "after focus left";
    }
}

TEST_F(SingleLineTextViewTests, FocusSelectsTheWholeTextOnTheNextTurn) {
    Subject focusing;
    show(Field{.focus = focusing});
    auto text = focus(focusing);
    EXPECT_EQ(text->selectedRange().length, 0u) << "not while the focusing event is handled";
    // The selection is queued when focus arrives, and this runs it. Reading the range before and
    // after this line is what shows the delay.
    main.runUntilIdle();
    EXPECT_EQ(text->selectedRange().location, 0u);
    EXPECT_EQ(text->selectedRange().length, 5u);

    // Losing focus reports, also when focus moves nowhere.
    window->makeFirstResponder(nullptr);
    EXPECT_EQ(record->resigned, 1);
}

// A click focuses the field with the caret where it landed and selects
// nothing, even on the next turn: typing then keeps the text. The same
// after focus left and a click brings it back.
TEST_F(SingleLineTextViewTests, AClickFocusesWithTheCaretAtThePointAndSelectsNothing) {
    Subject focusing;
    show(Field{.focus = focusing});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first click" : "after focus left");
        // One point inside the leading edge, so the caret lands before the first letter.
        host->click(ui::Point{21, 30});  // the field spans 20...220 and 18...42
        auto text = std::dynamic_pointer_cast<SingleLineNSTextView::CommandReactingTextView>(window->firstResponder());
        ASSERT_NE(text, nullptr);
        // Gives a queued selection the chance to run; none may appear after a click.
        main.runUntilIdle();
        EXPECT_EQ(text->selectedRange(), (NSRange{0, 0}));
        text->insertText("_");
        // Each round types one underscore at the start, so the second finds "_hello" and makes
        // "__hello". Had the click selected the text, typing would have replaced it and left only
        // "_".
        EXPECT_EQ(record->text->get(), round == 0 ? "_hello" : "__hello");
        window->makeFirstResponder(nullptr);
    }
}

TEST_F(SingleLineTextViewTests, AFocusRequestOutsideAWindowDoesNothing) {
    Subject focusing;
    Field field{.focus = focusing};
    field.record = record;
    // Built without show, so no window is placed in the environment.
    ui::HeadlessHost lonely(View(field), {.size = {240, 60}, .scale = 1});
    lonely.update();
    focusing.send(Void{});
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(SingleLineTextViewTests, TheBindingIsWrittenOncePerChangeAndNeverEchoed) {
    Subject focusing;
    show(Field{.focus = focusing});
    auto text = focus(focusing);
    main.runUntilIdle();
    // The turn just run selected the whole text, and typing now would replace it. The caret is
    // moved behind "hello" so that the two insertions append.
    text->setSelectedRange({5, 0});
    text->insertText("!");
    text->insertText("?");
    EXPECT_EQ(record->text->get(), "hello!?");
    EXPECT_EQ(record->bindingWrites, 2);

    // This set bypasses the counting binding, so the count must stay at 2 unless the field writes
    // the new text back.
    record->text->set("from outside");
    host->update();
    EXPECT_EQ(text->string(), "from outside");
    EXPECT_EQ(record->bindingWrites, 2) << "setting the binding does not report back";
}

TEST_F(SingleLineTextViewTests, TheFirstSelectAllValueOfEachSubscriptionIsDropped) {
    Subject focusing, selecting;
    show(Field{.focus = focusing, .selectAll = selecting});
    auto text = focus(focusing);
    // An empty selection at 1 makes a select-all visible: the length stays 0 when a value is
    // dropped and becomes 5 when one is acted on.
    text->setSelectedRange({1, 0});
    selecting.send(Void{});
    EXPECT_EQ(text->selectedRange().length, 0u) << "the first value is dropped";
    selecting.send(Void{});
    EXPECT_EQ(text->selectedRange().length, 5u);

    // An update subscribes anew, so its first value is dropped again.
    text->setSelectedRange({1, 0});
    record->text->set("hello");  // same text: only a re-evaluation
    // The capital letter makes the value differ while the length stays 5, so the final check can
    // still expect 5.
    record->text->set("hellO");
    host->update();
    selecting.send(Void{});
    EXPECT_EQ(text->selectedRange().length, 0u);
    selecting.send(Void{});
    EXPECT_EQ(text->selectedRange().length, 5u);
}

TEST_F(SingleLineTextViewTests, TheLineIsCentredInATallFieldAndTopAlignedInALowOne) {
    // One height above the line's and one below it. At 40 the inset is half of the space left
    // over; at 6 that difference is negative and is held at 0.
    for (double height : {40.0, 6.0}) {
        Subject focusing;
        show(Field{.focus = focusing, .height = height});
        auto text = focus(focusing);
        // The text view refers to its owner weakly, so the lock has to succeed before the owner is
        // used.
        auto owner = text->owner.lock();
        ASSERT_NE(owner, nullptr);
        owner->centerTextVertically();
        const double line = text->textLayoutManager()->usageBoundsForTextContainer().height();
        // Makes sure the field of height 6 really is lower than its line, as the clamped case
        // needs.
        ASSERT_GT(line, 6);
        const double expected = std::max(0.0, (height - line) / 2);
        EXPECT_NEAR(text->textContainerInset().height, expected, 0.01) << height;
        EXPECT_EQ(text->textContainer()->maximumNumberOfLines(), 1);
        EXPECT_TRUE(text->isFieldEditor());
    }
}

TEST_F(SingleLineTextViewTests, ALineWiderThanTheFieldScrollsToKeepTheCaretInSight) {
    Subject focusing;
    show(Field{.focus = focusing});
    auto text = focus(focusing);
    auto owner = text->owner.lock();
    ASSERT_NE(owner, nullptr);
    const std::string line(120, 'w');
    record->text->set(line);
    host->update();
    EXPECT_EQ(text->string(), line);
    auto clip = owner->scrollView()->contentView();
    const double visible = clip->bounds().width();
    // Without this overflow there would be nothing to scroll, and the checks below would prove
    // little.
    ASSERT_GT(text->frame().width(), visible) << "the text view grows with its line";
    struct Case {
        std::size_t caret;
        bool scrolled;
    };
    // To the end, back to the start, then the end by typing.
    for (const Case c : {Case{line.size(), true}, Case{0, false}}) {
        text->setSelectedRange({c.caret, 0});
        // The caret's x in the text view is the inset plus its offset in the laid-out line. The
        // clip view's bounds are the part of the text view in sight, so the two can be compared
        // directly.
        const double caret = text->textContainerInset().width + text->textLayoutManager()->insertionPointX(c.caret);
        EXPECT_EQ(clip->bounds().minX() > 0, c.scrolled) << c.caret;
        EXPECT_GE(caret, clip->bounds().minX()) << c.caret;
        EXPECT_LE(caret, clip->bounds().maxX()) << c.caret;
    }
    text->setSelectedRange({line.size(), 0});
    text->insertText("xyz");
    // Three characters were typed at the end, so the caret now stands at 120 + 3 = 123.
    const double end = text->textContainerInset().width + text->textLayoutManager()->insertionPointX(line.size() + 3);
    EXPECT_LE(end, clip->bounds().maxX());
    // Together with the check above, this puts the caret in the last 10 points of the visible
    // part, so the view has not scrolled further than needed.
    EXPECT_GT(end, clip->bounds().maxX() - 10) << "the caret rests at the field's trailing edge";
    // Cleared from outside: as wide as the field again, at its start.
    record->text->set("");
    host->update();
    EXPECT_EQ(text->frame().width(), visible);
    EXPECT_EQ(clip->bounds().minX(), 0);
}

TEST_F(SingleLineTextViewTests, AbsentColoursAreTheSystemCaretAndSelection) {
    Subject focusing;
    show(Field{.focus = focusing});
    auto text = focus(focusing);
    // Field passes no colours, so these are the values the text view falls back to.
    EXPECT_EQ(text->insertionPointColor(), NSColor::textInsertionPointColor());
    EXPECT_EQ(text->selectedTextBackgroundColor(), NSColor::selectedTextBackgroundColor());
}

TEST_F(SingleLineTextViewTests, AMissingTextContainerIsReportedAndTheStepSkipped) {
    // Capturing starts before the field is shown. The whole list is compared at the end, so any
    // additional "styleguide" message would fail the test as well.
    test_support::CapturedLogEntries logs;
    Subject focusing;
    show(Field{.focus = focusing, .height = 40});
    auto text = focus(focusing);
    auto owner = text->owner.lock();
    ASSERT_NE(owner, nullptr);
    // Read while the container is still there; centring without one must leave exactly this value.
    const auto inset = text->textContainerInset();
    text->replaceTextContainer(nullptr);
    owner->centerTextVertically();
    EXPECT_EQ(logs.messages("styleguide"), std::vector<std::string>{"Expected NSTextView to have textContainer"});
    EXPECT_EQ(text->textContainerInset(), inset) << "the inset is left as it was";
}

}  // namespace nvk::single_line_text_view_tests
