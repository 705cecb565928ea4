/*
 * Checks the hooks that tie a view to its window: finding it, scene phase, first appearance and
 * dismantling, keys, window events, subscriptions and the first mouse click. Most tests mount a
 * probe view in a HeadlessHost, change the window, the state or the root view, and compare the
 * calls the probe logged with the exact order expected. New roots and environments are followed by
 * host.update() before the log is read. Event monitors, the screen source and the main executor
 * are shared between tests, so these are counted from a starting value, reset or drained.
 */
#include <gtest/gtest.h>

#include "WindowSubscription.h"

#include "nvk/EventMonitor.h"
#include "nvk/InitialMouseEventAcceptingHostingView.h"
#include "nvk/LifecycleHooks.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/NSScreen.h"
#include "nvk/NSWindow.h"
#include "nvk/PassthroughSubject.h"
#include "nvk/Sink.h"
#include "nvk/View+FindWindow.h"
#include "nvk/WindowEventModifiers.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/WindowState.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace nvk {
namespace window_hooks_tests {

using ui::ControlActiveState;
using ui::ScenePhase;

// A null window becomes "none", so leaving a window shows in the log as well.
std::string nameOf(const std::shared_ptr<NSWindow>& window) { return window ? window->title() : "none"; }

std::shared_ptr<NSWindow> titledWindow(const std::string& title) {
    auto window = NSWindow::make();
    window->setTitle(title);
    return window;
}

// Adds the window to a copy of the present environment, so its other values stay, and the update
// lets the hooks see the move.
void showIn(ui::HeadlessHost& host, const std::shared_ptr<NSWindow>& window) {
    host.graph().setEnvironment(host.graph().environment().with<ui::HostingWindowKey>(window));
    host.update();
}

// A content that can be taken away, with a generation marking which
// closures the finder holds.
struct FinderContent {
    std::shared_ptr<std::vector<std::string>> log;
    bool shown = true;
    int generation = 0;
    ui::View body(ui::ViewContext&) const {
        auto out = log;
        // Copied into the closures, so each log entry tells which build of the view supplied the
        // callback that ran.
        int g = generation;
        auto finder = withWindowFinder(
            ui::Text("content"), [out, g](const std::shared_ptr<NSWindow>& w) { out->push_back("will " + nameOf(w) + " #" + std::to_string(g)); },
            [out, g](const std::shared_ptr<NSWindow>& w) { out->push_back("did " + nameOf(w) + " #" + std::to_string(g)); });
        // When shown is false the whole finder goes, not only the text, which the hook sees as a
        // move to no window.
        return ui::If(shown, finder, ui::View());
    }
};

TEST(WindowFinderTests, CallsBackAroundEveryMoveWithTheNewestClosures) {
    auto log = std::make_shared<std::vector<std::string>>();
    ui::HeadlessHost host(FinderContent{log});
    EXPECT_TRUE(log->empty()) << "no window, no call";
    auto a = titledWindow("A"), b = titledWindow("B");
    showIn(host, a);
    // The window is unchanged, so nothing is logged; this only replaces the stored closures, and
    // the move to B reports #1.
    host.graph().setRoot(FinderContent{log, true, 1});
    host.update();
    showIn(host, b);
    // Generation 2 arrives together with shown = false, so its closures are never mounted and the
    // farewell still comes from #1.
    host.graph().setRoot(FinderContent{log, false, 2});
    host.update();
    // Each move gives a "will" and then a "did", both naming the window moved to, and the last
    // pair names none.
    EXPECT_EQ(*log, (std::vector<std::string>{"will A #0", "did A #0", "will B #1", "did B #1", "will none #1",
                                              "did none #1"}));
}

TEST(WindowFinderTests, TakesNoClicksAndIsHiddenFromAssistiveTechnologies) {
    int taps = 0;
    // The finder is added after the tap gesture, around the rectangle. If it took clicks, the one
    // in the middle would not reach the gesture.
    ui::HeadlessHost host(ui::Rectangle().fill(ui::Color::rgb(1, 0, 0)) | ui::frame({.width = 100, .height = 100}) |
                              ui::onTapGesture([&] { ++taps; }) | onDidMoveToWindow([](const auto&) {}),
                          {.size = {100, 100}});
    host.click(ui::Point{50, 50});
    EXPECT_EQ(taps, 1);
    // The hook must not add an element of its own, and the bare rectangle has none, so the list is
    // empty.
    EXPECT_TRUE(host.graph().accessibilityElements(false).empty());
}

// The scene phase of a control-active state held in view state.
struct ScenePhaseProbe {
    std::shared_ptr<std::vector<std::string>> log;
    std::shared_ptr<std::function<void(ControlActiveState)>> setter;
    ui::View body(ui::ViewContext& ctx) const {
        // The starting state is key; the environment modifier at the end of the chain passes it to
        // both phase observers inside.
        auto state = ctx.state(ControlActiveState::key);
        *setter = [state](ControlActiveState s) { state.set(s); };
        auto out = log;
        auto name = [](ScenePhase p) {
            return p == ScenePhase::active ? "active" : p == ScenePhase::inactive ? "inactive" : "background";
        };
        return ui::Text("x") |
               onScenePhaseChange([out, name](ScenePhase o, ScenePhase n) { out->push_back(std::string(name(o)) + ">" + name(n)); }) |
               onScenePhaseChange(ScenePhase::background, [out] { out->push_back("target background"); }) |
               ui::environment<ui::ControlActiveStateKey>(state.get());
    }
};

TEST(ScenePhaseTests, FirstReportHasInactiveAsOldPhaseAndEqualDerivationsReportNothing) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto setter = std::make_shared<std::function<void(ControlActiveState)>>();
    ui::HeadlessHost host(ScenePhaseProbe{log, setter});
    struct Step {
        ControlActiveState state;
        std::vector<std::string> reported;
    };
    // key and active both derive the phase active, while inactive derives background, so moves
    // between key and active report nothing. Nothing has been reported before the first step, so
    // key to active still gives "inactive>active". When the phase reaches background, the observer
    // with a target logs before the general one.
    const std::vector<Step> steps{
        {ControlActiveState::active, {"inactive>active"}},
        {ControlActiveState::key, {}},
        {ControlActiveState::active, {}},
        {ControlActiveState::inactive, {"target background", "active>background"}},
        {ControlActiveState::key, {"background>active"}},
    };
    for (const auto& step : steps) {
        // Each step is compared alone, so entries from the step before must go.
        log->clear();
        (*setter)(step.state);
        host.update();
        EXPECT_EQ(*log, step.reported);
    }
}

struct LifecycleProbe {
    std::shared_ptr<std::vector<std::string>> log;
    bool shown = true;
    // Goes to ui::id, so another number makes a new view even though the content is the same.
    int identity = 0;
    // Marks the dismantle closure, so the log shows which build's action was kept.
    int generation = 0;
    ui::View body(ui::ViewContext&) const {
        auto out = log;
        int g = generation;
        // The null action added after the real one must not replace it; the numbered dismantle
        // entries show that it is still in effect.
        auto content = ui::Text("x") | onFirstAppear([out] { out->push_back("first appear"); }) |
                       onDismantle([out, g] { out->push_back("dismantle #" + std::to_string(g)); }) |
                       onDismantle(nullptr) | ui::id(identity);
        return ui::If(shown, content, ui::View());
    }
};

TEST(LifecycleHookTests, FirstAppearOncePerIdentityAndDismantleRunsTheLastAction) {
    auto log = std::make_shared<std::vector<std::string>>();
    ui::HeadlessHost host(LifecycleProbe{log});
    // Same identity, newer closures: there is no second "first appear", and the stored dismantle
    // action becomes #1.
    host.graph().setRoot(LifecycleProbe{log, true, 0, 1});
    host.update();
    EXPECT_EQ(*log, (std::vector<std::string>{"first appear"}));
    // A new identity is a new view: the old one is dismantled, the new one
    // appears for the first time.
    host.graph().setRoot(LifecycleProbe{log, true, 1, 2});
    host.update();
    // Nothing of generation 3 is mounted, so the view that leaves runs the action it last
    // received, #2.
    host.graph().setRoot(LifecycleProbe{log, false, 1, 3});
    host.update();
    EXPECT_EQ(*log, (std::vector<std::string>{"first appear", "dismantle #1", "first appear", "dismantle #2"}));
}

// MARK: - Keys and the event monitor

TEST(KeyboardKeyTests, CodesAreTheVirtualKeyCodesAndTheKeypadEnterIsNotReturn) {
    // Codes without a key of their own, such as 0 and 117, give no value. 76 is the keypad's Enter
    // and stays apart from Return, which is 36.
    const std::vector<std::pair<int, std::optional<KeyboardKey>>> table{
        {36, KeyboardKey::returnKey}, {48, KeyboardKey::tab},        {49, KeyboardKey::space},
        {51, KeyboardKey::backspace}, {53, KeyboardKey::escape},     {115, KeyboardKey::home},
        {119, KeyboardKey::end},      {123, KeyboardKey::leftArrow}, {124, KeyboardKey::rightArrow},
        {125, KeyboardKey::downArrow}, {126, KeyboardKey::upArrow},  {76, std::nullopt},
        {0, std::nullopt},            {117, std::nullopt},
    };
    for (const auto& [code, key] : table) EXPECT_EQ(keyboardKeyFromRawValue(code), key) << code;
    // A keypad Enter event never matches Return, whatever the modifiers.
    auto enter = NSEvent::keyEvent(NSEventType::keyDown, KeyCode::keypadEnter, "\r", {});
    // The last argument lifts the modifier check but not the key check, so the result is still
    // false.
    EXPECT_FALSE(keyDownMatches(enter, KeyboardKey::returnKey, {}, true));
}

TEST(KeyboardKeyTests, EveryGivenModifierMustBeHeldAndExtrasAreAllowed) {
    using F = NSEventModifierFlags;
    // Every wanted flag has to be among the held ones: command and shift held satisfy a wanted
    // command, but shift alone does not satisfy command and shift. Nothing wanted matches whatever
    // is held.
    struct Case {
        std::uint64_t held;
        std::uint64_t wanted;
        // When true the flags are not compared at all, so option held matches even though command
        // and shift are wanted.
        bool ignores;
        bool matches;
    };
    const std::vector<Case> table{
        {0, 0, false, true},
        {F::command, 0, false, true},
        {0, F::command, false, false},
        {F::command, F::command, false, true},
        {F::command | F::shift, F::command, false, true},
        {F::shift, F::command | F::shift, false, false},
        {0, F::command, true, true},
        {F::option, F::command | F::shift, true, true},
    };
    for (const auto& c : table) {
        // The key is Return in each row, so only the modifiers can decide the outcome.
        auto event = NSEvent::keyEvent(NSEventType::keyDown, KeyCode::returnKey, "\r", F{c.held});
        EXPECT_EQ(keyDownMatches(event, KeyboardKey::returnKey, F{c.wanted}, c.ignores), c.matches)
            << c.held << " " << c.wanted << " " << c.ignores;
    }
}

struct MonitorProbe {
    std::shared_ptr<int> presses;
    // Read at the moment of the key press, so a test can change the answer without building the
    // view again.
    std::shared_ptr<bool> handles;
    bool shown = true;
    ui::View body(ui::ViewContext&) const {
        auto count = presses;
        auto decide = handles;
        // The closure's result decides the event's fate: true consumes it, false lets it go on.
        auto content = ui::Text("x") | onKeyDown(KeyboardKey::escape, {}, false, [count, decide] {
                           ++*count;
                           return *decide;
                       });
        return ui::If(shown, content, ui::View());
    }
};

NSEvent keyDown(std::uint16_t code) { return NSEvent::keyEvent(NSEventType::keyDown, code, "", {}); }

TEST(EventMonitorTests, TheActionConsumesOrPassesAndNothingReachesItAfterDisappearing) {
    // The monitor list is shared by the whole process, so the test compares with the count it
    // found.
    const std::size_t before = NSEvent::localMonitorCount();
    auto presses = std::make_shared<int>(0);
    auto handles = std::make_shared<bool>(true);
    ui::HeadlessHost host(MonitorProbe{presses, handles});
    EXPECT_EQ(NSEvent::localMonitorCount(), before + 1);
    // runLocalMonitors returns whether the event goes on, so false means that the action consumed
    // it.
    EXPECT_FALSE(NSEvent::runLocalMonitors(keyDown(KeyCode::escape))) << "consumed";
    EXPECT_TRUE(NSEvent::runLocalMonitors(keyDown(KeyCode::returnKey))) << "another key goes on";
    *handles = false;
    EXPECT_TRUE(NSEvent::runLocalMonitors(keyDown(KeyCode::escape))) << "not handled, goes on";
    // Both Escape presses count, handled or not. The Return press in between never reached the
    // action.
    EXPECT_EQ(*presses, 2);
    host.graph().setRoot(MonitorProbe{presses, handles, false});
    host.update();
    NSEvent::runLocalMonitors(keyDown(KeyCode::escape));
    EXPECT_EQ(*presses, 2);
    // The monitor is taken out by a job on the main executor, so the queue has to run before the
    // count is back to its start.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(NSEvent::localMonitorCount(), before);
}

TEST(EventMonitorTests, TheMonitorOfADismantledViewLeavesOnTheNextMainTurn) {
    auto& main = MainExecutor::shared();
    // Empties the queue first, so that the single pending job found later can only be this
    // monitor's removal.
    main.runUntilIdle();
    const std::size_t before = NSEvent::localMonitorCount();
    auto presses = std::make_shared<int>(0);
    // Held by pointer, so the test can destroy the host in the middle and look at the state right
    // afterwards.
    auto host = std::make_unique<ui::HeadlessHost>(MonitorProbe{presses, std::make_shared<bool>(true)});
    ASSERT_EQ(NSEvent::localMonitorCount(), before + 1);
    // The window goes away with its content: the views are dismantled.
    host.reset();
    EXPECT_EQ(main.pendingJobCount(), 1u) << "one removal queued";
    EXPECT_EQ(NSEvent::localMonitorCount(), before + 1) << "still installed in this turn";
    // The view has left the tree: an event in between goes on untouched.
    EXPECT_TRUE(NSEvent::runLocalMonitors(keyDown(KeyCode::escape)));
    // The monitor is still in the list but no longer calls the action, so a press between
    // dismantling and removal has no effect.
    EXPECT_EQ(*presses, 0);
    // A job queued now runs after the removal (one job per turn, in order).
    std::size_t seenByNextTurn = 99;
    // The count is taken inside the job, not after the queue is empty, which proves that the
    // removal was done by the very next turn. If the job never ran, the 99 would remain.
    main.enqueue([&] { seenByNextTurn = NSEvent::localMonitorCount(); });
    main.runUntilIdle();
    EXPECT_EQ(seenByNextTurn, before);
}

// MARK: - Window event modifiers

struct FixedScreens final : NSScreen::Source {
    std::vector<std::shared_ptr<NSScreen>> list;
    std::vector<std::shared_ptr<NSScreen>> screens() override { return list; }
};

struct WindowEventsProbe {
    std::shared_ptr<std::vector<std::string>> log;
    // Passed to the key and the visibility hook alike: whether the situation found at the start is
    // reported or only later changes.
    bool initial = false;
    bool shown = true;
    ui::View body(ui::ViewContext&) const {
        auto out = log;
        auto content = ui::Text("x") | onWindowBecameKey(initial, [out] { out->push_back("key"); }) |
                       onWindowDidChangeScreen([out](const std::shared_ptr<NSScreen>& s) {
                           // The screen is null once the content has left its window, so that case
                           // needs a name in the log.
                           out->push_back("screen " + (s ? s->localizedName() : std::string("none")));
                       }) |
                       onWindowVisibilityChanged(initial, [out](bool v) { out->push_back(v ? "visible" : "hidden"); });
        return ui::If(shown, content, ui::View());
    }
};

class WindowEventModifierTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes screens of 1000 x 800 that differ in their left edge: left covers x from 0 to
        // 1000, right from 1000 to 2000.
        auto screen = [](double x, std::string name) {
            NSScreen::Properties p;
            p.frame = p.visibleFrame = {x, 0, 1000, 800};
            p.localizedName = std::move(name);
            return NSScreen::make(std::move(p));
        };
        auto left = screen(0, "left");
        auto right = screen(1000, "right");
        auto source = std::make_shared<FixedScreens>();
        source->list = {left, right};
        NSScreen::setSource(source);
    }
    // The source is shared by the whole process, so it must not outlive the test that set it.
    void TearDown() override { NSScreen::setSource(nullptr); }
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
};

TEST_F(WindowEventModifierTests, BecameKeyFiresOnChangesToKeyOnlyAndScreenAndVisibilityFollowTheWindow) {
    auto window = titledWindow("W");
    // From 100 to 400 across, so the window lies fully on the left screen.
    window->setFrame({100, 100, 300, 200}, false);
    auto other = titledWindow("O");
    ui::HeadlessHost host(WindowEventsProbe{log});
    EXPECT_TRUE(log->empty()) << "no window: nothing";
    // The window is key before the view finds it, and initial is false, so the log below holds no
    // "key" entry.
    window->makeKeyAndOrderFront();
    showIn(host, window);
    // Found: the screen at once; the observation sends the current visibility.
    EXPECT_EQ(*log, (std::vector<std::string>{"screen left", "visible"}));
    log->clear();
    window->backendDidChangeKey(true);  // already key: no change
    // Takes the key state away from the first window. Losing it logs nothing, but without this
    // step window could not become key again.
    other->makeKeyAndOrderFront();
    host.update();
    window->makeKeyAndOrderFront();
    host.update();
    // Repeats a state that already holds, so it must add no second "key".
    window->backendDidChangeKey(true);
    host.update();
    // x = 1200 lies past 1000, where the right screen starts, so this move gives the "screen
    // right" entry.
    window->setFrame({1200, 100, 300, 200}, false);
    window->orderOut();
    host.update();
    EXPECT_EQ(*log, (std::vector<std::string>{"key", "screen right", "hidden"}));
    log->clear();
    // Removing the content reports a null screen, while the key and visibility hooks stay silent
    // because the window itself did not change.
    host.graph().setRoot(WindowEventsProbe{log, false, false});
    host.update();
    EXPECT_EQ(*log, (std::vector<std::string>{"screen none"}));
    other->close();
    window->close();
}

TEST_F(WindowEventModifierTests, WithInitialAWindowAlreadyKeyCountsAsBecomingKeyOnce) {
    auto window = titledWindow("W");
    // Made key before the host exists, so the single "key" entry can come only from the initial
    // check.
    window->makeKeyAndOrderFront();
    ui::HeadlessHost host(WindowEventsProbe{log, true});
    showIn(host, window);
    window->backendDidChangeKey(true);
    host.update();
    // Counts instead of comparing the whole log, which also holds a screen entry.
    EXPECT_EQ(std::count(log->begin(), log->end(), "key"), 1);
    // With initial set, both the start check and the observation know that the window is visible;
    // only one of them may report it.
    EXPECT_EQ(std::count(log->begin(), log->end(), "visible"), 1) << "the observation's first value is no change";
    window->close();
}

TEST_F(WindowEventModifierTests, MiniaturizingAndRestoringReportHiddenAndVisibleOnceEach) {
    auto window = titledWindow("W");
    window->makeKeyAndOrderFront();
    ui::HeadlessHost host(WindowEventsProbe{log});
    showIn(host, window);
    // Drops the entries logged when the window was found, so only the minimizing and restoring
    // remain.
    log->clear();
    window->miniaturize();
    host.update();
    // The window is already minimized, so this must not log "hidden" a second time.
    window->miniaturize();
    host.update();
    window->backendDidChangeMiniaturized(false);
    host.update();
    EXPECT_EQ(*log, (std::vector<std::string>{"hidden", "visible"}));
    window->close();
}

// Two owners at one address, one after the other, as a new window may be
// made where a released one was.
TEST(WindowSubscriptionTests, ANewWindowWhereAReleasedOneWasGetsASubscriptionOfItsOwn) {
    // Both owners are built in this one buffer, which guarantees the equal address that a real
    // allocator gives only by chance. It is aligned for any ordinary type.
    alignas(std::max_align_t) unsigned char storage[sizeof(int)];
    // The deleter does nothing because the memory is on the stack and an int needs no destructor.
    // Each call still makes a separate ownership record, and that is what tells the two apart.
    const auto at = [&](int value) {
        return std::shared_ptr<const void>(new (storage) int(value), [](const void*) {});
    };
    int delivered = 0;
    PassthroughSubject<int, Never> subject;
    detail::WindowSubscription subscription;
    // A new subscription is stale even for no window, so the first pass sets up the window-less
    // case instead of taking it as done.
    EXPECT_TRUE(subscription.isStale(nullptr));
    auto first = at(1);
    subscription.replace(first, sink(subject, [&](const int&) { ++delivered; }));
    EXPECT_FALSE(subscription.isStale(first));
    // The only owner lets go, while the subscription still holds its sink on the subject.
    first.reset();
    auto second = at(2);
    // The test means something only if the addresses match; a comparison of addresses alone would
    // then take the second owner for the first.
    ASSERT_EQ(second.get(), static_cast<const void*>(storage));
    EXPECT_TRUE(subscription.isStale(second));
    // Storing an empty cancellable releases the earlier one and ends its sink, so the value sent
    // next is not delivered.
    subscription.replace(second, AnyCancellable());
    subject.send(1);
    EXPECT_EQ(delivered, 0) << "the old subscription ended";
    EXPECT_FALSE(subscription.isStale(second));
    second.reset();
    // No window now and a window that has been released are different states, although both lead
    // to a null pointer.
    EXPECT_TRUE(subscription.isStale(nullptr)) << "a released window falls back to the window-less publisher";
    subscription.replace(nullptr, AnyCancellable());
    // After replacing with null, "no window" is the recorded state, so asking again calls for no
    // new subscription.
    EXPECT_FALSE(subscription.isStale(nullptr));
}

TEST(FirstMouseTests, HostingViewsShownByTheControllerAcceptTheFirstMouse) {
    auto controller = InitialMouseEventAcceptingHostingViewController::make(ui::Text("x"));
    // The event is null here, so the answer must not depend on having one.
    EXPECT_TRUE(controller->view()->acceptsFirstMouse(nullptr));
    EXPECT_TRUE(InitialMouseEventAcceptingHostingView::make(ui::Text("z"))->acceptsFirstMouse(nullptr));
}

// Whatever view the controller holds, however it was assigned: a hosting
// view is adopted and shows the new root view; any other view is kept as
// it is while the controller stores the root view.
TEST(FirstMouseTests, AssignedViewsAreAdoptedAndTheRootViewIsSetSafely) {
    struct Case {
        const char* name;
        bool hosting;
        // Assigns through an NSViewController reference, as code that knows only the base class
        // would, to check that this path leads to the same adoption.
        bool throughBaseClass;
    };
    const Case cases[] = {
        {"hosting view", true, false},
        {"plain view", false, false},
        {"hosting view through the base class", true, true},
        {"plain view through the base class", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = InitialMouseEventAcceptingHostingViewController::make(ui::Text("x"));
        // The controller starts with a hosting view of its own, so the null found later for plain
        // views comes from the assignment.
        ASSERT_NE(controller->hostingView(), nullptr);
        // Either an ordinary hosting view or a bare 50 x 40 view; neither is the special type that
        // accepts the first mouse by itself.
        std::shared_ptr<NSView> view = c.hosting ? std::shared_ptr<NSView>(ui::NSHostingView::make(ui::Text("y")))
                                                 : NSView::make({0, 0, 50, 40});
        // Checked before the assignment, so the later true for hosting views is known to come from
        // the controller.
        EXPECT_FALSE(view->acceptsFirstMouse(nullptr));
        if (c.throughBaseClass) {
            static_cast<NSViewController&>(*controller).setView(view);
        } else {
            controller->setView(view);
        }
        EXPECT_EQ(controller->view(), view) << "the same object";
        // Adoption changes the answer for hosting views only; a plain view keeps refusing.
        EXPECT_EQ(view->acceptsFirstMouse(nullptr), c.hosting);

        // 30 x 20 differs from the plain view's 50 x 40, so the sizes below tell which of the two
        // was measured.
        controller->setRootView(ui::Text("z") | ui::frame({.width = 30, .height = 20}));
        EXPECT_EQ(controller->view(), view);
        // The root view must not be put inside the assigned view as a subview, whichever kind it
        // is.
        EXPECT_TRUE(view->subviews().empty());
        controller->setSizingOptions(ui::NSHostingSizingOptions::minSize);
        // The controller remembers the option even when it has no hosting view to pass it to.
        EXPECT_EQ(controller->sizingOptions(), ui::NSHostingSizingOptions::minSize);
        if (c.hosting) {
            ASSERT_EQ(controller->hostingView(), view);
            // For a hosting view the option is passed on as well as stored.
            EXPECT_EQ(controller->hostingView()->sizingOptions(), ui::NSHostingSizingOptions::minSize);
            EXPECT_EQ(controller->sizeThatFits({}), (Size{30, 20})) << "the new root view is shown";
        } else {
            EXPECT_EQ(controller->hostingView(), nullptr);
            // Without a hosting view the controller answers with the assigned view's own fitting
            // size, not with the size of the stored root view.
            EXPECT_EQ(controller->sizeThatFits({}), view->fittingSize());
            EXPECT_EQ(view->frame(), (Rect{0, 0, 50, 40})) << "the plain view is untouched";
        }
    }
}

}  // namespace window_hooks_tests
}  // namespace nvk
