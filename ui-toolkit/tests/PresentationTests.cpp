// The presentation modifier over the headless host's presenter, on the
// virtual clock: each shown item reported once, by the host or by the
// 3-second fallback; and the dismiss and open-URL action references.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nvk/ActionReferences.h"
#include "nvk/MainExecutor.h"
#include "nvk/PresentationModifier.h"
#include "nvk/Error.h"
#include "nvk/SheetModifiers.h"
#include "nvk/Task.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace presentation_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Drives the presentation modifier, its queue and the action references through a headless host
// and checks what gets reported, in which order and how often. Small screens copy their state
// bindings and their content's dismiss reference into a shared probe during body, so a test can
// write the state from outside and then call update() to let the host act on it. The fixture puts
// the main executor on a virtual clock, and timed behaviour is reached by advancing that clock
// instead of waiting. A test must build a host before it uses the probe, because the bindings
// exist only once a body has run. The action reference tests further down use small reader views
// of their own and do not need the fixture.
struct Thing {
    int number = 0;
    // The number doubles as the identity, so Thing{1} and Thing{3} are different items while two
    // Thing{1} values are the same one.
    int id() const { return number; }
    friend bool operator==(const Thing&, const Thing&) = default;
};

// A screen whose item state the test reaches through `item`.
struct Screen {
    // Shared between the test, the screen and the closures the screen hands out, so what the view
    // layer writes stays readable from the test after body has returned.
    struct Probe {
        // Empty until the first body runs; dereferencing it before a host has been shown is
        // undefined.
        std::optional<Binding<std::optional<Thing>>> item;
        std::vector<int> dismissed;
        std::shared_ptr<DismissActionReference> contentDismiss;
    };
    std::shared_ptr<Probe> probe;
    std::shared_ptr<PresentationStyle> style;
    LayoutDirection direction = LayoutDirection::leftToRight;
    // Publishes the binding again on each evaluation, so the probe refers to the host that
    // evaluated its body last. The closures capture their own copy of the shared pointer because
    // they run after body has returned.
    View body(ViewContext& ctx) const {
        auto item = ctx.state(std::optional<Thing>());
        probe->item = item.binding();
        auto p = probe;
        // Each dismissal appends the current count, giving 0, 1, 2 and so on. The tests look at
        // the size, which is the number of reports.
        return Rectangle().fill(Color::white) |
               presentation(item.binding(), *style, [p] { p->dismissed.push_back(int(p->dismissed.size())); },
                            [p](const Thing& t) { return View(Content{p, t.number}); }) |
               environment<LayoutDirectionKey>(direction);
    }
    struct Content {
        std::shared_ptr<Probe> probe;
        int number;
        View body(ViewContext& ctx) const {
            // Taken inside the presented content, so the reference resolves the dismiss action of
            // the sheet or popover and not that of the screen behind it.
            probe->contentDismiss = dismissActionReference(ctx);
            return Text("Item " + std::to_string(number));
        }
        // Leaves nothing out: the number and the probe are the only inputs body reads besides its
        // context.
        bool operator==(const Content& o) const { return number == o.number && probe == o.probe; }
    };
};

class PresentationTests : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    std::shared_ptr<Screen::Probe> probe = std::make_shared<Screen::Probe>();
    void SetUp() override { main.useVirtualClock(); }
    // The order matters. Ten virtual seconds outlast the 3-second fallback, so a timer left
    // pending by a test fires here, before the real clock returns and the next test starts.
    void TearDown() override {
        main.advance(Duration::seconds(10));
        main.useRealClock();
    }
    // The fixture's single probe goes into each host, so a test that shows several hosts adds all
    // their dismissals to one list. With 800 × 800 points at scale 1, the expected anchors are
    // whole numbers.
    std::unique_ptr<HeadlessHost> show(PresentationStyle style, LayoutDirection direction = LayoutDirection::leftToRight) {
        HeadlessHost::Options o;
        o.size = {800, 800};
        o.scale = 1;
        return std::make_unique<HeadlessHost>(View(Screen{probe, std::make_shared<PresentationStyle>(style), direction}), o);
    }
    // Writing the binding alone changes state; the update() that follows lets the host present or
    // close before the test looks. Needs an earlier show().
    void set(HeadlessHost& host, std::optional<Thing> thing) {
        probe->item->set(thing);
        host.update();
    }
    // Timers fire first and the host then takes in the state they changed. In the other order, the
    // test would look at the screen as it was before the timers.
    void advance(HeadlessHost& host, double seconds) {
        main.advance(Duration::seconds(seconds));
        host.update();
    }
};

// A close by the user comes from the host's side, so the modifier has to clear the item itself as
// well as report.
TEST_F(PresentationTests, SheetClosedByTheUserIsReportedOnceAndClearsTheItem) {
    auto host = show(PresentationStyle::defaultSheet());
    set(*host, Thing{1});
    auto sheet = host->presentations().top();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->request().kind, PresentationKind::sheet);
    // The default size: exactly 700 wide, at least 660 tall.
    EXPECT_EQ(sheet->host().size().width, 700);
    EXPECT_GE(sheet->host().size().height, 660);
    sheet->dismissByUser();
    host->update();
    EXPECT_EQ(probe->dismissed.size(), 1u);
    EXPECT_FALSE(probe->item->get());
    // Five seconds go past the 3-second fallback, so a second report from a timer still running
    // would be counted here. The presented count of 1 shows that the cleared item did not bring
    // the sheet back.
    advance(*host, 5);
    EXPECT_EQ(probe->dismissed.size(), 1u);
    EXPECT_EQ(host->presentations().presentedCount(), 1);
}

TEST_F(PresentationTests, ProgrammaticCloseWithoutHostReportIsReportedAfterThreeSeconds) {
    auto host = show(PresentationStyle::defaultSheet());
    // With this off the host keeps back its report of a close made through the item, which leaves
    // the timer as the only source of a report.
    host->presentations().reportsProgrammaticClose = false;
    set(*host, Thing{1});
    set(*host, std::nullopt);
    // The sheet itself closes without delay; only the report waits.
    EXPECT_FALSE(host->presentations().top());
    // The two steps straddle the limit: nothing at 2.9 seconds, one report at 2.9 + 0.2 = 3.1.
    advance(*host, 2.9);
    EXPECT_TRUE(probe->dismissed.empty());
    advance(*host, 0.2);
    EXPECT_EQ(probe->dismissed.size(), 1u);
    // The report that arrives after the fallback adds nothing.
    host->presentations().deliverWithheldReports();
    host->update();
    EXPECT_EQ(probe->dismissed.size(), 1u);
}

// Covers a report that names an older sheet than the one on screen. Crediting it to the current
// sheet would clear Thing{2} and close a sheet the user is still looking at.
TEST_F(PresentationTests, LateReportEndsOnlyThePresentationItNames) {
    auto host = show(PresentationStyle::defaultSheet());
    host->presentations().reportsProgrammaticClose = false;
    set(*host, Thing{1});
    set(*host, std::nullopt);
    // One second is less than the fallback, so the first sheet is still waiting for its report
    // when the second opens.
    advance(*host, 1);
    set(*host, Thing{2});
    auto second = host->presentations().top();
    ASSERT_TRUE(second);
    // The report for the first sheet arrives while the second is shown.
    host->presentations().deliverWithheldReports();
    host->update();
    EXPECT_EQ(probe->dismissed.size(), 1u);
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(probe->item->get(), Thing{2});
    // Takes the clock to 6 seconds, past the 3-second mark of the first sheet. Its report has
    // already been counted, so the total stays at 1.
    advance(*host, 5);
    EXPECT_EQ(probe->dismissed.size(), 1u);
    // The second sheet is still owed a report of its own, which brings the total to 2.
    second->dismissByUser();
    host->update();
    EXPECT_EQ(probe->dismissed.size(), 2u);
}

TEST_F(PresentationTests, ReplacedPresentationWithoutReportKeepsItsOwnFallback) {
    auto host = show(PresentationStyle::defaultSheet());
    host->presentations().reportsProgrammaticClose = false;
    set(*host, Thing{1});
    set(*host, std::nullopt);
    advance(*host, 1);
    set(*host, Thing{2});
    // The first sheet closed at 0 and the second opened at 1, so this reaches 1 + 2.5 = 3.5
    // seconds. The one report belongs to the first sheet: opening another neither cancels its
    // timer nor restarts it, as a restart at 1 would not end until 4.
    advance(*host, 2.5);
    EXPECT_EQ(probe->dismissed.size(), 1u);
    EXPECT_TRUE(host->presentations().top()->isOpen());
}

TEST_F(PresentationTests, PopoverClosedIsReportedAtOnce) {
    auto host = show(PresentationStyle::Popover{UnitPoint::bottom(), Edge::top});
    // Withholding the host's reports shows that a popover does not depend on them, unlike a sheet.
    host->presentations().reportsProgrammaticClose = false;
    set(*host, Thing{1});
    auto popover = host->presentations().top();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->request().kind, PresentationKind::popover);
    // The bottom attachment point of a view 800 high lies at y = 800.
    EXPECT_EQ(popover->request().anchor.origin.y, 800);
    set(*host, std::nullopt);
    // No time has passed since the close, so this report cannot come from the fallback; the five
    // seconds after it show that none follows.
    EXPECT_EQ(probe->dismissed.size(), 1u);
    advance(*host, 5);
    EXPECT_EQ(probe->dismissed.size(), 1u);
}

// The attachment point's x counts from the leading side, and an open
// popover follows its anchor when the host view moves or resizes.
TEST_F(PresentationTests, PopoverAnchorIsMirroredAndFollowsTheHostView) {
    // One case: the attachment in unit coordinates and the anchor expected at each host size. From
    // right to left, x is width × (1 − unit x), so 0.25 gives 800 × 0.75 = 600 and then 600 × 0.75
    // = 450. The y value is not mirrored.
    struct Row {
        LayoutDirection direction;
        UnitPoint attachment;
        Point before, after;  // 800 × 800, then 600 × 500
    };
    const std::vector<Row> rows{
        {LayoutDirection::leftToRight, UnitPoint::leading(), {0, 400}, {0, 250}},
        {LayoutDirection::rightToLeft, UnitPoint::leading(), {800, 400}, {600, 250}},
        {LayoutDirection::rightToLeft, UnitPoint{0.25, 1}, {600, 800}, {450, 500}},
    };
    for (const auto& r : rows) {
        auto host = show(PresentationStyle::Popover{r.attachment, std::nullopt}, r.direction);
        set(*host, Thing{1});
        auto popover = host->presentations().top();
        ASSERT_TRUE(popover);
        EXPECT_EQ(popover->request().anchor.origin, r.before);
        // The popover stays open and no item is set in between, so the new anchor must reach the
        // existing request through the resize alone.
        host->resize({600, 500});
        EXPECT_EQ(popover->request().anchor.origin, r.after);
        set(*host, std::nullopt);
    }
}

TEST_F(PresentationTests, ContentDismissesThroughTheOwnerOfTheItem) {
    auto host = show(PresentationStyle::Sheet{});
    set(*host, Thing{7});
    auto sheet = host->presentations().top();
    // The reference is filled in by the content's body, so this also checks that the content was
    // built before the test calls it.
    ASSERT_TRUE(sheet && probe->contentDismiss);
    (*probe->contentDismiss)();
    host->update();
    // The dismissal goes back through the item's binding: the state is cleared, the sheet closes
    // and the one report follows.
    EXPECT_FALSE(probe->item->get());
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(probe->dismissed.size(), 1u);
}

TEST_F(PresentationTests, ItemPresentAtFirstDisplayIsShownAndReplacingItUpdatesInPlace) {
    auto host = show(PresentationStyle::Sheet{});
    set(*host, Thing{1});
    set(*host, Thing{1});
    // Setting an equal item again changes nothing, so the sheet is not presented a second time.
    EXPECT_EQ(host->presentations().presentedCount(), 1);
    set(*host, Thing{3});
    // An item with another id gets a presentation of its own: two were presented in total, one is
    // open, and the first has been reported as dismissed.
    EXPECT_EQ(host->presentations().presentedCount(), 2);
    EXPECT_EQ(host->presentations().open().size(), 1u);
    EXPECT_EQ(probe->dismissed.size(), 1u);
}

// A form whose sheet (or popover) has a Save that follows the form's
// validity, which the presenter owns; the content counts its own edits.
struct ValidityForm {
    struct Probe {
        std::optional<Binding<bool>> valid;
    };
    std::shared_ptr<Probe> probe;
    std::shared_ptr<PresentationStyle> style;
    struct Content {
        // A plain value handed down by the presenter. It changes only when the presenter builds
        // the content again, whereas the edit count is state that has to survive that rebuild.
        bool formValid;
        View body(ViewContext& ctx) const {
            auto edits = ctx.state(0);
            return VStack({Text("Edits " + std::to_string(edits.get())) | accessibilityIdentifier("edits"),
                           Button("Edit", [edits] { edits.mutate([](int& n) { ++n; }); }) | accessibilityIdentifier("edit"),
                           Button("Save", [] {}) | disabled(!formValid) | accessibilityIdentifier("save")});
        }
    };
    View body(ViewContext& ctx) const {
        auto valid = ctx.state(false);
        // Starts true, so the presentation opens at first display without the test setting
        // anything.
        auto shown = ctx.state(true);
        probe->valid = valid.binding();
        // Read in body and captured by value, so a change of validity makes the content closure
        // carry the new value. The form passes no dismiss callback.
        const bool isValid = valid.get();
        return Rectangle().fill(Color::white) |
               presentation(shown.binding(), *style, nullptr, [isValid] { return View(Content{isValid}); });
    }
};

TEST_F(PresentationTests, OpenContentFollowsThePresentersStateAndKeepsItsOwn) {
    // The same steps run for a plain sheet, a sized sheet and a popover; the name tells which one
    // failed.
    const std::vector<std::pair<const char*, PresentationStyle>> styles{
        {"sheet", PresentationStyle::Sheet{}},
        {"sized sheet", PresentationStyle::defaultSheet()},
        {"popover", PresentationStyle::Popover{UnitPoint::bottom(), Edge::top}},
    };
    for (const auto& [name, style] : styles) {
        auto form = std::make_shared<ValidityForm::Probe>();
        HeadlessHost host(View(ValidityForm{form, std::make_shared<PresentationStyle>(style)}),
                          HeadlessHost::Options{.size = {800, 800}, .scale = 1});
        host.update();
        auto shown = host.presentations().top();
        ASSERT_TRUE(shown) << name;
        auto& content = shown->host();
        content.click(content.frame("edit").center());
        // Tab and then Shift-Tab move the focus by keyboard, which is what makes the focus ring
        // show. The focused frame is kept to compare after the rebuild.
        content.keyDown({KeyEquivalent::tab()});
        content.keyDown({KeyEquivalent::tab(), EventModifiers::shift});
        const auto focus = content.graph().focusedFrame();
        ASSERT_TRUE(focus) << name;
        // Save has to be disabled first, or finding it enabled later would prove nothing.
        ASSERT_FALSE(content.graph().element("save")->isEnabled) << name;

        form->valid->set(true);
        host.update();
        // Closing and opening again would also enable Save, but it would lose the edit count and
        // the focus. Comparing the presentation itself rules that out.
        ASSERT_EQ(host.presentations().top(), shown) << name << ": the same presentation";
        EXPECT_TRUE(content.graph().element("save")->isEnabled) << name;
        EXPECT_EQ(content.graph().element("edits")->label, "Edits 1") << name << ": the content's own state";
        EXPECT_EQ(content.graph().focusedFrame(), focus) << name;
        EXPECT_TRUE(content.graph().showsFocusRing()) << name;
        EXPECT_EQ(host.presentations().presentedCount(), 1) << name;
    }
}

// The queue's flow: A is marked when it shows, its content's dismiss
// starts its dismissal, the host's report finishes it and B follows.
struct QueueScreen {
    struct Probe {
        std::optional<Binding<PresentationQueue<char>>> queue;
        // Apart from the probe: the queue's callbacks write it, and the
        // probe holds a binding to the queue.
        std::shared_ptr<std::string> log = std::make_shared<std::string>();
        std::shared_ptr<DismissActionReference> contentDismiss;
    };
    std::shared_ptr<Probe> probe;
    View body(ViewContext& ctx) const {
        auto p = probe;
        // The queue lives in state and is made by this factory. Its three callbacks write E, P or
        // D followed by the view's letter, so a single string records the order of events across
        // the whole flow.
        auto queue = ctx.stateWith<PresentationQueue<char>>([log = p->log] {
            return PresentationQueue<char>([log](char v) { *log += std::string("E:") + v + " "; },
                                           [log](char v) { *log += std::string("P:") + v + " "; },
                                           [log](char v) { *log += std::string("D:") + v + " "; });
        });
        probe->queue = queue.binding();
        // The letter travels as its character code: 'A' becomes Thing{65}, and the content turns
        // 65 back into "A". A letter other than A or B maps to no item. The last callback adds
        // "done" when a presentation is dismissed.
        return Rectangle().fill(Color::white) |
               presentationQueue(
                   PresentationStyle::defaultSheet(), queue.binding(),
                   [](char v) { return v == 'A' || v == 'B' ? std::optional(Thing{v}) : std::nullopt; },
                   [log = p->log] { *log += "done "; }, [p](const Thing& t) { return View(Content{p, t.number}); });
    }
    struct Content {
        std::shared_ptr<Probe> probe;
        int number;
        View body(ViewContext& ctx) const {
            probe->contentDismiss = dismissActionReference(ctx);
            return Text(std::string(1, char(number)));
        }
        bool operator==(const Content& o) const { return number == o.number && probe == o.probe; }
    };
};

TEST_F(PresentationTests, QueueShowsOneViewAtATimeAndReportsEachOnce) {
    auto probe2 = std::make_shared<QueueScreen::Probe>();
    HeadlessHost host(View(QueueScreen{probe2}));
    // Works on a copy and writes it back once, so several operations in one call reach the host as
    // a single change. Both letters are therefore queued before anything is shown.
    auto update = [&](auto op) {
        auto q = probe2->queue->get();
        op(q);
        probe2->queue->set(q);
        host.update();
    };
    update([](auto& q) {
        q.enqueue('A');
        q.enqueue('B');
    });
    ASSERT_EQ(host.presentations().open().size(), 1u);
    // A is on screen and marked, so its end has to be reported by hand when the dismissal
    // finishes.
    EXPECT_TRUE(probe2->queue->get().viewsRequiringManualOnDismiss().contains('A'));
    (*probe2->contentDismiss)();
    host.update();
    // A is shown directly and logs P without an E, while B has to wait and logs E. After A's
    // dismissal D:A comes before P:B, and the screen's own "done" comes last.
    EXPECT_EQ(*probe2->log, "P:A E:B D:A P:B done ");
    ASSERT_EQ(host.presentations().open().size(), 1u);
    EXPECT_EQ(probe2->queue->get().presentedView(), 'B');
    // The user closes B: the queue ends idle, B reported once.
    host.presentations().top()->dismissByUser();
    host.update();
    EXPECT_EQ(*probe2->log, "P:A E:B D:A P:B done D:B done ");
    // With B gone nothing is waiting, so the queue returns to idle instead of holding on to the
    // last view.
    EXPECT_TRUE(std::holds_alternative<PresentationQueue<char>::Idle>(probe2->queue->get().state()));
    // Runs past the 3-second fallback; the log must not gain a second D:B or "done".
    main.advance(Duration::seconds(5));
    host.update();
    EXPECT_EQ(*probe2->log, "P:A E:B D:A P:B done D:B done ");
}

// Action references.
struct Reader {
    // Collects one entry for each evaluation of body, so a single reader may add several.
    std::shared_ptr<std::vector<std::shared_ptr<DismissActionReference>>> seen;
    View body(ViewContext& ctx) const {
        seen->push_back(dismissActionReference(ctx));
        return Text("x");
    }
};

TEST(ActionReferenceTests, EqualityNeedsTheFlagAndTheSameId) {
    // With the flag off a reference is not even equal to itself, so equality here is not
    // reflexive.
    DismissActionReference off(false, [] {});
    EXPECT_FALSE(off == off);
    // Built without an id, these two share the default one and are equal although their closures
    // differ. A random id makes the third one different.
    DismissActionReference a(true, [] {}), b(true, [] {});
    EXPECT_TRUE(a == b);
    DismissActionReference c(RandomID(), true, [] {});
    EXPECT_FALSE(a == c);
    // A default-made reference carries the shared fallback id, yet the matching id does not make
    // it equal to itself.
    OpenURLActionReference fallback;
    EXPECT_FALSE(fallback == fallback);
    EXPECT_EQ(fallback.id(), OpenURLActionReference::sharedFallbackID());
}

TEST(ActionReferenceTests, InnermostCustomDismissActionWinsAndFallbackUsesTheLayersDismiss) {
    auto seen = std::make_shared<std::vector<std::shared_ptr<DismissActionReference>>>();
    // Captured by reference in the actions below, so it must be declared before the host and
    // outlive it.
    std::string calls;
    // The first reader sits under two custom actions, and the one applied first is nearest to it
    // and wins. The second has no custom action, so its reference runs the dismiss action found in
    // the environment.
    HeadlessHost host(VStack({View(Reader{seen}) | customDismissAction([&] { calls += "inner "; }) |
                                  customDismissAction([&] { calls += "outer "; }),
                              View(Reader{seen}) | environment<DismissActionKey>(DismissAction([&] { calls += "layer "; }))}));
    ASSERT_GE(seen->size(), 2u);
    (*(*seen)[0])();
    (*(*seen)[1])();
    EXPECT_EQ(calls, "inner layer ");
}

TEST(ActionReferenceTests, EnabledReferenceKeepsItsObjectAndTakesTheNewAction) {
    auto seen = std::make_shared<std::vector<std::shared_ptr<DismissActionReference>>>();
    auto count = std::make_shared<int>(0);
    // The state starts at 0 and becomes 41 on appearing, so body runs at least twice and installs
    // a closure with a different captured value each time.
    struct Installer {
        std::shared_ptr<std::vector<std::shared_ptr<DismissActionReference>>> seen;
        std::shared_ptr<int> count;
        View body(ViewContext& ctx) const {
            auto n = ctx.state(0);
            auto c = count;
            // Copied out so that each closure keeps the value of its own evaluation. The first
            // would write 0 and a later one 41, which tells the test which closure ran.
            const int value = *n;
            return View(Reader{seen}) | customDismissAction([c, value] { *c = value; }) |
                   environmentActionReferenceEnabled(true) | onAppear([n] { n.set(41); });
        }
    };
    HeadlessHost host(View(Installer{seen, count}));
    host.update();
    ASSERT_FALSE(seen->empty());
    // The first object a reader got now runs the newest closure.
    (*seen->front())();
    // The count also starts at 0, so 41 can only come from the newer closure, reached through the
    // object handed out first.
    EXPECT_EQ(*count, 41);
}

// Universal links have no handler on this desktop: every call fails with
// universalLinksNotSupported, and the environment holds the action.
TEST(ActionReferenceTests, UniversalLinksAreNotSupported) {
    std::optional<OpenUniversalLinkAction> read;
    // Copies the action out of the environment while the host builds the view, so the test can
    // call it later without a view context.
    struct ActionReader {
        std::optional<OpenUniversalLinkAction>* out;
        View body(ViewContext& ctx) const {
            *out = ctx.environment<OpenUniversalLinkKey>();
            return View();
        }
    };
    HeadlessHost host{View(ActionReader{&read})};
    ASSERT_TRUE(read);
    // Held by shared pointers because the task's closure and the waiting test both use them.
    auto failure = std::make_shared<std::optional<OpenUniversalLinkAction::Error>>();
    auto finished = std::make_shared<bool>(false);
    // On the main executor: runUntil() looks at the flags between its jobs,
    // so the task's end wakes it and nothing is read while a pool thread
    // writes it.
    Task<void> task(TaskOptions{.executor = MainExecutor::shared()}, [action = *read, failure, finished]() -> Async<void> {
        try {
            co_await action("https://example.com/a");
        } catch (const Error& e) {
            // An error with another payload leaves the result empty, and the has_value() check
            // below then fails the test.
            if (auto* payload = e.as<OpenUniversalLinkAction::Error>()) *failure = *payload;
        }
        *finished = true;
    });
    // Waits for the end of the task, not for the error, so a call that returned without throwing
    // would end the wait as well and fail at the next check.
    ASSERT_TRUE(MainExecutor::shared().runUntil([finished] { return *finished; }));
    ASSERT_TRUE(failure->has_value());
    EXPECT_EQ((*failure)->kind, OpenUniversalLinkAction::Error::Case::universalLinksNotSupported);
}

// accessibilityHiddenIf: hidden, or shown with no traits added.
TEST(ActionReferenceTests, AccessibilityHiddenIfHidesOrAddsNothing) {
    for (bool hidden : {true, false}) {
        HeadlessHost host(Text("Label") | accessibilityHiddenIf(hidden));
        EXPECT_EQ(host.graph().accessibilityElements(false).size(), hidden ? 0u : 1u) << hidden;
        // Holds in both cases: showing the label must not give it the modal trait.
        EXPECT_FALSE(host.graph().hasModalAccessibilityElement());
    }
}

// Self-sizing sheets read their presentation context, the layer's sheets.
TEST(ActionReferenceTests, SelfSizingSheetsArePresentedByTheLayer) {
    EXPECT_EQ(SelfSizingSheetPresentationContextKey::defaultValue(), SelfSizingSheetPresentationContext::framework);
}

}  // namespace presentation_tests
