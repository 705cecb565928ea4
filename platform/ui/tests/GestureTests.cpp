// Gestures, hover, cursors, focus and shortcuts through injected pointer
// and key sequences.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "nvk/ui/AccessibilityActions.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/Gesture.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Keyboard.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/ProgressView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

namespace gesture_tests {

using namespace nvk::ui;

// Many of the literal points in the tests rest on this size. A view smaller than the window sits
// in its middle, so a 100 by 100 one covers 50 to 150 on both axes and {100, 100} hits its centre.
// Changing the size moves views out from under those points.
HeadlessHost::Options small() { return {.size = {200, 200}, .scale = 1}; }

// Counts the change callbacks, which shows both whether the drag started and at which step it did.
// A drag that never starts must not end either, hence the separate `ended` column.
TEST(GestureTests, DragStartsOnlyPastItsMinimumDistance) {
    struct Case {
        double minimumDistance;
        Point to;
        int changes;
        bool ended;
    };
    // In the second row the steps land 5, 10, 15 and 20 points from the press. The first falls
    // short of 10 and the other three report, which gives 3 changes. In the last row the pointer
    // goes nowhere, yet the press and the 4 steps make 5 changes, so with a zero minimum a step
    // that covers no distance still counts.
    const Case cases[] = {
        {10, {105, 108}, 0, false},  // 8 points: below
        {10, {120, 100}, 3, true},   // 20 points in 4 steps: from the step that reaches 10
        {0, {100, 100}, 5, true},    // zero: the press itself is the first change
    };
    for (const auto& c : cases) {
        int changes = 0;
        std::optional<DragValue> end;
        HeadlessHost host(Color::blue | gesture(DragGesture{.minimumDistance = c.minimumDistance}
                                                    .onChanged([&](const DragValue&) { ++changes; })
                                                    .onEnded([&](const DragValue& v) { end = v; })),
                          small());
        // Presses at the first point, moves to the second in 4 equal steps and releases there.
        // Tests that need the pointer to stay down pass false as the last argument.
        host.drag({100, 100}, c.to, 4);
        EXPECT_EQ(changes, c.changes) << c.minimumDistance;
        EXPECT_EQ(end.has_value(), c.ended) << c.minimumDistance;
        // The translation is measured from the press and not from where the minimum distance was
        // reached: the 20-point drag reports 20, although its first change came at 10.
        if (end) {
            EXPECT_EQ(end->translation, (Size{c.to.x - 100, c.to.y - 100}));
        }
    }
}

// Puts two gestures on one view, one in local and one in global coordinates, and lets a single
// drag feed both, so that the two reports can be compared for the same motion.
TEST(GestureTests, DragReportsLocalOrGlobalLocationsAndPredictsTheEnd) {
    std::optional<DragValue> local, global;
    // The clear spacer is 50 points wide, so the red square starts at x = 50 and a press at window
    // x = 60 is local x = 10. The second gesture must be simultaneous: both callbacks have to run
    // for the one drag, or the assertion below stops the test.
    auto content = HStack(HStackOptions{.spacing = 0}, {Color::clear | frame(50, 50),
                           Color::red | frame(100, 100) | gesture(DragGesture{.minimumDistance = 0}.onEnded([&](auto& v) { local = v; })) |
                               simultaneousGesture(DragGesture{.minimumDistance = 0, .coordinateSpace = CoordinateSpace::global}
                                                       .onEnded([&](auto& v) { global = v; }))});
    // The window has exactly the size of the content, so no centring offset enters the
    // coordinates.
    HeadlessHost host(content | frame(150, 100), {.size = {150, 100}, .scale = 1});
    // 40 points right in 0.2 s: 200 pt/s; the end is predicted 25 points on.
    host.drag({60, 50}, {100, 50}, 4, 0.2);
    ASSERT_TRUE(local && global);
    EXPECT_EQ(local->startLocation, (Point{10, 50}));
    EXPECT_EQ(global->startLocation, (Point{60, 50}));
    EXPECT_EQ(local->location, (Point{50, 50}));
    EXPECT_NEAR(local->velocity.width, 200, 1e-6);
    // Half of speed times horizon is the distance covered by a motion that slows evenly to rest
    // over the horizon. It is added to the release at local x = 50. The drag is purely horizontal,
    // so the predicted height stays 0.
    EXPECT_NEAR(local->predictedEndLocation.x, 50 + 200 * kDragPredictionHorizon / 2, 1e-6);
    EXPECT_NEAR(local->predictedEndTranslation.height, 0, 1e-9);
}

// The speed at the release is taken over the last 0.1 s ending at the
// release: no motion arrives while the pointer holds still, so a pause
// before letting go is a slow release however brisk the drag was.
TEST(GestureTests, ReleaseSpeedCoversTheLastTenthOfASecondBeforeTheRelease) {
    // `pause` is how long the pointer rests between the last motion and the release, and `speed`
    // is the horizontal speed expected at that release.
    struct Case {
        const char* name;
        Point to;
        int steps;
        double seconds;
        double pause;
        double speed;
    };
    // The first drag goes at 40 / 0.2 = 200 points a second. Held for 0.05 s, the last 0.1 s
    // contains 0.05 s of that motion, 10 points, hence 10 / 0.1 = 100. The short drag covers 20
    // points in 0.05 s and is divided by its own duration, giving 400; dividing by the full window
    // would give 200.
    const Case cases[] = {
        {"released while moving", {80, 100}, 4, 0.2, 0, 200},
        {"held still a second", {80, 100}, 4, 0.2, 1, 0},
        {"held half the window", {80, 100}, 4, 0.2, 0.05, 100},
        {"shorter than the window", {60, 100}, 2, 0.05, 0, 400},
    };
    for (const auto& c : cases) {
        std::optional<DragValue> end;
        HeadlessHost host(Color::blue | gesture(DragGesture{.minimumDistance = 0}.onEnded([&](const DragValue& v) { end = v; })),
                          small());
        // The pointer stays down after the motion so that the pause can pass before the release.
        // Letting drag() release would end the gesture before the clock is advanced.
        host.drag({40, 100}, c.to, c.steps, c.seconds, false);
        host.advance(c.pause);
        // Released at the point where the drag stopped, so the release adds no distance of its own
        // to the speed.
        host.pointerUp(c.to);
        ASSERT_TRUE(end) << c.name;
        EXPECT_NEAR(end->velocity.width, c.speed, 1e-6) << c.name;
        EXPECT_NEAR(end->predictedEndLocation.x, c.to.x + c.speed * kDragPredictionHorizon / 2, 1e-6) << c.name;
    }
}

// A press the window lost: the drag resets without ending and a button
// under it does not fire.
TEST(GestureTests, ACancelledPressEndsNothing) {
    // Each counter stands for one way a press can be reported. After a cancel the test wants one
    // reset and one cancel, no end and no button action.
    int changes = 0, ends = 0, resets = 0, cancels = 0, taps = 0;
    DragGesture drag{.minimumDistance = 10};
    drag.changed = [&](const DragValue&) { ++changes; };
    drag.ended = [&](const DragValue&) { ++ends; };
    // The update callback gets a pointer to the current value while the drag runs and null when
    // the state is to be reset, so only the null calls are counted.
    drag.update = [&](const DragValue* v) { resets += v ? 0 : 1; };
    drag.cancelled = [&] { ++cancels; };
    // The window is split at x = 100: the drag area is on the left, the button on the right. The
    // presses at x = 50 and x = 150 therefore never compete for the same view.
    HeadlessHost host(HStack(HStackOptions{.spacing = 0},
                             {Color::blue | frame(100, 200) | gesture(drag),
                              Button(Color::green | frame(100, 200), [&] { ++taps; }) | buttonStyle(PlainButtonStyle{})}),
                      small());
    // Moves 100 points in steps of 25, past the minimum of 10 at the first step, and keeps the
    // pointer down. The drag has to be under way here, or the cancel below would have nothing to
    // report.
    host.drag({50, 50}, {50, 150}, 4, 0.2, false);
    ASSERT_GT(changes, 0);
    host.pointerCancelled();
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(cancels, 1);
    // The release that follows belongs to no press.
    host.pointerUp({50, 150});
    EXPECT_EQ(ends, 0);

    // The same for the button: press, cancel, then a stray release over it. The full click
    // afterwards must fire once, which shows that the cancel left no press behind to swallow or
    // double the next one.
    host.pointerDown({150, 100});
    host.pointerCancelled();
    host.pointerUp({150, 100});
    EXPECT_EQ(taps, 0);
    host.click(Point{150, 100});
    EXPECT_EQ(taps, 1);
    // A drag that had not started is not cancelled.
    host.drag({50, 50}, {52, 50}, 1, 0.1, false);
    host.pointerCancelled();
    // The drag just before moved 2 points of the 10 it needs, so it never started and the count
    // stays at the 1 from the first drag.
    EXPECT_EQ(cancels, 1);
}

// Runs the same hover and drag in four coordinate spaces and checks that each reported location is
// the window location less the corner of that space. A name nobody declared behaves like the
// window.
TEST(GestureTests, DragAndHoverLocationsResolveNamedCoordinateSpaces) {
    struct Case {
        const char* name;
        CoordinateSpace space;
        const char* origin;  // the element whose corner is the space's origin; none: the window
    };
    const Case cases[] = {
        {"declared name", CoordinateSpace::named("panel"), "panel"},
        {"undeclared name", CoordinateSpace::named("nowhere"), nullptr},
        {"local", CoordinateSpace::local, "target"},
        {"global", CoordinateSpace::global, nullptr},
    };
    for (const auto& c : cases) {
        std::optional<DragValue> end;
        std::optional<Point> hovered;
        // The drag and the hover are given the same space, so one expected origin serves both.
        View target = Color::red | frame(80, 60) | accessibilityIdentifier("target") |
                      gesture(DragGesture{.minimumDistance = 0, .coordinateSpace = c.space}.onEnded([&](auto& v) { end = v; })) |
                      onContinuousHover(c.space, [&](HoverPhase p) {
                          if (p.active) hovered = p.location;
                      });
        // The panel gets its name inside the outer padding, so its corner is not the window's, and
        // the target sits further in by a spacer and its own padding. With local, panel and window
        // origins all different, a location resolved in the wrong space cannot pass by chance.
        View root = VStack(VStackOptions{.spacing = 0}, {Color::clear | frame(10, 10), target | padding(EdgeInsets{7, 13, 0, 0})}) |
                    accessibilityIdentifier("panel") | coordinateSpace("panel") | padding(EdgeInsets{21, 17, 0, 0});
        HeadlessHost host(root, small());
        // Origins are read from the laid-out frames, so the expected values follow the layout if
        // the paddings change. With no element named, the origin is the window's corner, {0, 0}.
        Point origin = c.origin ? host.frame(c.origin).origin : Point{};
        Rect frame = host.frame("target");
        // In the local case this press must read {5, 6} and the release {25, 16}. Both lie inside
        // the 80 by 60 target.
        Point press{frame.minX() + 5, frame.minY() + 6};
        Point release{press.x + 20, press.y + 10};
        // Hover is checked first, with no button down, so that the location comes from plain
        // pointer motion and not from the drag.
        host.pointerMoved(press);
        ASSERT_TRUE(hovered) << c.name;
        EXPECT_EQ(*hovered, press - origin) << c.name;
        host.drag(press, release, 2);
        ASSERT_TRUE(end) << c.name;
        EXPECT_EQ(end->startLocation, press - origin) << c.name;
        EXPECT_EQ(end->location, release - origin) << c.name;
        // The spaces differ by an offset only, so the translation is the same in all of them.
        EXPECT_EQ(end->translation, (Size{20, 10})) << c.name;
    }
}

// Two drags compete for one pointer: the one on the inner view and the one attached around it. The
// parent's kind of attachment alone changes between the runs.
TEST(GestureTests, HighPriorityParentBeatsChildAndPlainParentLosesToIt) {
    for (bool high : {false, true}) {
        std::vector<std::string> log;
        Gesture parent = DragGesture{}.onChanged([&](auto&) { log.push_back("parent"); });
        View child = Color::red | frame(100, 100) | gesture(DragGesture{}.onChanged([&](auto&) { log.push_back("child"); }));
        View root = high ? child | highPriorityGesture(parent) : child | gesture(parent);
        HeadlessHost host(root, small());
        host.drag({100, 100}, {150, 100}, 2);
        // Stops here when nothing was logged, because front() on an empty vector is undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), high ? "parent" : "child");
        // The loser must not report at all, not even before the winner is settled or after it.
        EXPECT_EQ(std::count(log.begin(), log.end(), high ? "child" : "parent"), 0);
    }
}

// The mask given to the outer tap lets the attached gesture through and leaves out those of the
// view inside. Without it the inner tap would compete for the same click.
TEST(GestureTests, MaskWithoutSubviewsSilencesTheChild) {
    int child = 0, parent = 0;
    View root = Color::red | frame(100, 100) | onTapGesture([&] { ++child; }) |
                gesture(TapGesture{.ended = [&] { ++parent; }}, GestureMask::gesture);
    HeadlessHost host(root, small());
    host.click(Point{100, 100});
    EXPECT_EQ(child, 0);
    EXPECT_EQ(parent, 1);
}

// The tap area and the button around it both cover the left half. The innermost one wins there,
// while the right half has nothing but the button.
TEST(GestureTests, TapInsideAButtonBeatsTheButtonButAPlainClickStillPresses) {
    int taps = 0, presses = 0;
    // The button is 100 x 50 in the middle of the window: tap area left.
    View root = Button(HStack(HStackOptions{.spacing = 0}, {Color::red | frame(50, 50) | onTapGesture([&] { ++taps; }),
                                                            Color::blue | frame(50, 50)}),
                       [&] { ++presses; }) |
                buttonStyle(PlainButtonStyle{});
    HeadlessHost host(root, small());
    // The button spans x 50 to 150, split at 100: 75 falls in the tap area and 125 in the plain
    // half. The press count is checked after both clicks, so a button that also fired on the first
    // would be caught.
    host.click(Point{75, 100});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(presses, 0);
    host.click(Point{125, 100});
    EXPECT_EQ(presses, 1);
}

// Sets the clock by hand, so the timing limits are tested without waiting: the double tap fails
// when its taps are too far apart, and the long press fails until it has been held long enough.
TEST(GestureTests, DoubleTapNeedsTwoQuickTapsAndALongPressItsDuration) {
    int doubles = 0, longs = 0;
    std::vector<bool> pressing;
    HeadlessHost host(HStack(HStackOptions{.spacing = 0}, {Color::red | frame(100, 100) | onTapGesture(2, [&] { ++doubles; }),
                              Color::blue | frame(100, 100) |
                                  gesture(LongPressGesture{.minimumDuration = 0.5}
                                              .onPressingChanged([&](bool p) { pressing.push_back(p); })
                                              .onEnded([&] { ++longs; }))}),
                      small());
    host.click(Point{50, 100});
    // A second between two clicks is too long for a double tap. The late click is not lost,
    // though: it opens a new pair, which the next click completes, so three clicks make one double
    // tap.
    host.advance(1);
    host.click(Point{50, 100});
    EXPECT_EQ(doubles, 0);
    host.click(Point{50, 100});
    EXPECT_EQ(doubles, 1);

    host.pointerDown({150, 100});
    // The hold is 0.3 s at the first check and 0.6 s at the second, either side of the 0.5 s
    // minimum. The gesture ends when the time is reached, with the pointer still down, and not at
    // the release.
    host.advance(0.3);
    EXPECT_EQ(longs, 0);
    host.advance(0.3);
    EXPECT_EQ(longs, 1);
    host.pointerUp({150, 100});
    // Pressing is reported once when it begins and once when it stops; a second true or false
    // would fail here.
    EXPECT_EQ(pressing, (std::vector<bool>{true, false}));
}

// Writes down the gesture state each time its body is evaluated, so the last entry is the value
// the view was last built with. The vector is shared because body() is const and the test has to
// read it from outside.
struct DragOffsetView {
    std::shared_ptr<std::vector<double>> seen;
    View body(ViewContext& ctx) const {
        // 0.0 is both the starting value and the one the state falls back to when the drag is
        // over. No code here sets it back.
        auto offset = gestureState(ctx, 0.0);
        seen->push_back(*offset);
        return Color::red | frame(100, 100) |
               gesture(DragGesture{.minimumDistance = 0}.updating(offset, [](const DragValue& v, double& s) { s = v.translation.width; }));
    }
};

TEST(GestureTests, GestureStateFollowsTheDragAndResetsAtTheEnd) {
    auto seen = std::make_shared<std::vector<double>>();
    HeadlessHost host(DragOffsetView{seen}, small());
    // Holds the drag open at 30 points, since a release would reset the state before the test
    // could see it.
    host.drag({100, 100}, {130, 100}, 3, 0.1, false);
    EXPECT_EQ(seen->back(), 30);
    host.pointerUp({130, 100});
    EXPECT_EQ(seen->back(), 0);
}

// The text is tiny inside its 150-point frame, which covers 25 to 175 in the window. The click at
// {30, 30} is inside the frame but away from the letter, so it lands on empty space unless a
// content shape covers it.
TEST(GestureTests, ClearAreasTakeHitsOnlyWithAContentShape) {
    int taps = 0;
    // The counter is not reset between the runs. The unshaped run must come first: it expects 0,
    // and the shaped one then brings the total to 1.
    for (bool shaped : {false, true}) {
        View area = Text("x") | frame(150, 150);
        if (shaped) area = area | contentShape(Rectangle{});
        HeadlessHost host(area | onTapGesture([&] { ++taps; }), small());
        host.click(Point{30, 30});
        EXPECT_EQ(taps, shaped ? 1 : 0);
    }
}

// The left half declares a cursor and tracks the hover, the right half does neither. Crossing from
// one to the other must end the hover and bring the default cursor back.
TEST(GestureTests, ContinuousHoverAndDeclaredCursors) {
    std::vector<std::string> phases;
    View root = HStack(HStackOptions{.spacing = 0}, {Color::red | frame(100, 200) | cursor("ew-resize") |
                            onContinuousHover(CoordinateSpace::local,
                                              [&](HoverPhase p) {
                                                  phases.push_back(p.active ? std::to_string(int(p.location.x)) : "end");
                                              }),
                        Color::blue | frame(100, 200)});
    HeadlessHost host(root, small());
    host.pointerMoved({10, 10});
    host.pointerMoved({20, 10});
    EXPECT_EQ(host.cursorName(), "ew-resize");
    host.pointerMoved({150, 10});
    EXPECT_EQ(host.cursorName(), "default");
    // The left view starts at the window's corner, so local and window x agree. Leaving it gives a
    // single "end" and no location from outside.
    EXPECT_EQ(phases, (std::vector<std::string>{"10", "20", "end"}));
}

// The view asks the environment for its gesture instead of holding one. The environment modifier
// comes last in the chain because a value reaches only what it wraps.
TEST(GestureTests, GestureHandedDownThroughTheEnvironment) {
    int taps = 0;
    auto g = std::make_shared<const Gesture>(TapGesture{.ended = [&] { ++taps; }});
    HeadlessHost host(Color::red | environmentGesture() | environment<EnvironmentGestureKey>(g), small());
    host.click(Point{100, 100});
    EXPECT_EQ(taps, 1);
}

// keyDown() returns whether the key was taken, which is a separate question from whether an action
// ran. The log answers the second one.
TEST(GestureTests, ShortcutsFireTheirButtonsUnlessDisabled) {
    std::vector<std::string> log;
    auto root = [&](bool cancelDisabled) {
        return HStack(HStackOptions{.spacing = 0}, {Button("Cancel", [&] { log.push_back("cancel"); }) | keyboardShortcut(KeyboardShortcut::cancelAction()) |
                           disabled(cancelDisabled),
                       Button("OK", [&] { log.push_back("ok"); }) | keyboardShortcut(KeyboardShortcut::defaultAction()),
                       Button("Settings", [&] { log.push_back("settings"); }) | keyboardShortcut(",")});
    };
    HeadlessHost host(root(false), small());
    EXPECT_TRUE(host.keyDown({KeyEquivalent::escape()}));
    EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
    // The shortcut was declared with the bare key ",", and it answers to Control and the comma
    // together. The comma alone is left untaken, so it stays free for typing.
    EXPECT_TRUE(host.keyDown({{","}, EventModifiers::control}));
    EXPECT_FALSE(host.keyDown({{","}}));
    EXPECT_EQ(log, (std::vector<std::string>{"cancel", "ok", "settings"}));
    // A disabled cancel action keeps Escape: taken, and nothing runs.
    host.graph().setRoot(root(true));
    EXPECT_TRUE(host.keyDown({KeyEquivalent::escape()}));
    EXPECT_EQ(log, (std::vector<std::string>{"cancel", "ok", "settings"}));
}

// Two focusable squares, of which the first reports its focus through its accessibility value, so
// the test can read it as an element. The second has no key handler, which shows that keys do not
// leak back to the first.
struct FocusPair {
    std::shared_ptr<std::vector<std::string>> keys;
    View body(ViewContext& ctx) const {
        auto first = ctx.state(false);
        // A copy of the shared pointer goes into the handler, so the handler does not depend on
        // this view value still being there when a key arrives.
        auto k = keys;
        return VStack({Color::red | frame(50, 50) | focused(first.binding()) |
                           onKeyPress([k](const KeyPressEvent& p) {
                               // Returning false passes the key on. If Tab were taken here, focus
                               // could never leave this view by keyboard.
                               if (p.key == KeyEquivalent::tab()) return false;
                               k->push_back("first:" + p.key.key);
                               return true;
                           }) |
                           accessibilityIdentifier("first") | accessibilityValue(*first ? "focused" : ""),
                       Color::blue | frame(50, 50) | focusable() | focusEffectDisabled()});
    }
};

TEST(GestureTests, TabMovesFocusAndTheFocusedViewSeesKeysFirst) {
    auto keys = std::make_shared<std::vector<std::string>>();
    HeadlessHost host(FocusPair{keys}, small());
    EXPECT_EQ(host.element("first")->value, "");
    EXPECT_TRUE(host.keyDown({KeyEquivalent::tab()}));
    EXPECT_EQ(host.element("first")->value, "focused");
    host.keyDown({{"a"}});
    EXPECT_EQ(*keys, (std::vector<std::string>{"first:a"}));
    // The handler declines this Tab, so it moves focus to the second square. The "b" that follows
    // must not reach the first handler, and the list stays at one entry.
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_EQ(host.element("first")->value, "");
    host.keyDown({{"b"}});
    EXPECT_EQ(keys->size(), 1u);
    // A click focuses what it lands on.
    host.click(host.frame("first").center());
    EXPECT_EQ(host.element("first")->value, "focused");
}

}  // namespace gesture_tests

namespace gesture_tests {

// Draws the outline as the front view over the fill. A click that misses the line has to pass
// through the hollow middle to the view behind.
TEST(GestureTests, AStrokeTakesThePointerOnlyOnItsLine) {
    int taps = 0;
    int outlineTaps = 0;
    // A 100-point square with a 4-point outline drawn over a tappable fill.
    HeadlessHost host(ZStack({Color::blue | onTapGesture([&] { ++taps; }),
                              Rectangle().stroke(Color::red, 4) | onTapGesture([&] { ++outlineTaps; })}) |
                          frame(100, 100) | padding(50),
                      small());
    struct Case {
        Point at;
        bool onOutline;
    };
    // The square's edges are at 50 and 150 in the window. The outline points lie 0, 1.5 and 1
    // points from an edge, within half the 4-point width. {55, 100} is 5 points in, past the line,
    // and belongs to the fill.
    for (const Case& c : {Case{{100, 100}, false}, Case{{55, 100}, false}, Case{{50, 100}, true}, Case{{51.5, 51.5}, true},
                          Case{{149, 120}, true}}) {
        // One host serves all the points and the counters run on, so each click is judged by how
        // much they grew.
        const int before = outlineTaps;
        const int beforeFill = taps;
        host.click(c.at);
        EXPECT_EQ(outlineTaps - before, c.onOutline ? 1 : 0) << c.at.x << "," << c.at.y;
        EXPECT_EQ(taps - beforeFill, c.onOutline ? 0 : 1) << c.at.x << "," << c.at.y;
    }
}

// Tab should stop at A, the toggle and OK, then wrap round to A. B opts out of focus and C is
// disabled, so neither is a stop.
TEST(GestureTests, ControlsTakeFocusUnlessMadeNotFocusableAndSpaceOrReturnActs) {
    std::vector<std::string> log;
    bool on = false;
    // The binding reads and writes a local variable, so the test sees the toggle's effect directly
    // in `on`.
    Binding<bool> toggle([&] { return on; }, [&](bool v) { on = v; });
    auto root = VStack({Button("A", [&] { log.push_back("a"); }) | accessibilityIdentifier("a"),
                        Button("B", [&] { log.push_back("b"); }) | focusable(false),
                        Button("C", [&] { log.push_back("c"); }) | disabled(true),
                        Toggle("T", toggle) | accessibilityIdentifier("t"),
                        Button("OK", [&] { log.push_back("ok"); }) | keyboardShortcut(KeyboardShortcut::defaultAction()) |
                            accessibilityIdentifier("ok")});
    HeadlessHost host(root, small());
    host.keyDown({KeyEquivalent::tab()});
    // Focus is identified by comparing frames, which works because no two controls here share one.
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("a"));
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("t"));
    EXPECT_TRUE(host.keyDown({KeyEquivalent{"space"}}));
    EXPECT_TRUE(on);
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("ok"));
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("a"));
    EXPECT_TRUE(host.graph().showsFocusRing());
    // Return is the default action's wherever focus rests, Space the
    // focused control's...
    EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
    EXPECT_TRUE(host.keyDown({KeyEquivalent{"space"}}));
    // A click does two things: it presses A, adding the second "a" to the log, and focuses it
    // without a ring. Return after it still goes to OK.
    host.click(host.frame("a").center());
    EXPECT_FALSE(host.graph().showsFocusRing());
    EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
    EXPECT_EQ(log, (std::vector<std::string>{"ok", "a", "a", "ok"}));
}

// ...and where nothing carries the default action, Return presses the
// control the keyboard focused, never one focused quietly.
TEST(GestureTests, ReturnPressesKeyboardFocusOnlyWithoutADefaultAction) {
    std::vector<std::string> log;
    auto root = VStack({Button("A", [&] { log.push_back("a"); }) | accessibilityIdentifier("a"),
                        Button("B", [&] { log.push_back("b"); }) | accessibilityIdentifier("b")});
    HeadlessHost host(root, small());
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
    // The click is what logs "b". The Return after it finds B focused without a ring, is not taken
    // and adds nothing.
    host.click(host.frame("b").center());
    EXPECT_FALSE(host.keyDown({KeyEquivalent::returnKey()}));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

// A disabled default action still owns Return: Return presses nothing,
// never the control the keyboard focused (here a destructive one).
TEST(GestureTests, ReturnWithTheDefaultActionDisabledPressesNothing) {
    std::vector<std::string> log;
    // Building the root from a flag lets the test swap in the same screen with Save enabled and
    // keep the host with its focus.
    auto root = [&](bool saveDisabled) {
        return VStack({Button("Delete file", [&] { log.push_back("delete"); }, ButtonRole::destructive) |
                           accessibilityIdentifier("delete"),
                       Button("Save", [&] { log.push_back("save"); }) | keyboardShortcut(KeyboardShortcut::defaultAction()) |
                           disabled(saveDisabled)});
    };
    HeadlessHost host(root(true), small());
    host.keyDown({KeyEquivalent::tab()});
    // Both conditions are needed for the test to mean anything: with the delete button focused and
    // its ring showing, Return would press it if no default action existed.
    ASSERT_EQ(host.graph().focusedFrame(), host.frame("delete"));
    ASSERT_TRUE(host.graph().showsFocusRing());
    host.keyDown({KeyEquivalent::returnKey()});
    EXPECT_TRUE(log.empty());
    // Enabled again, it runs; Space still presses the focused control.
    host.graph().setRoot(root(false));
    host.update();
    EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
    // Focus has survived the change of root, so Space lands on the delete button while the Return
    // before it went to Save.
    EXPECT_TRUE(host.keyDown({KeyEquivalent{"space"}}));
    EXPECT_EQ(log, (std::vector<std::string>{"save", "delete"}));
}

// Return and Escape belong to the layer that holds the keyboard: a form
// (the page) with Discard (cancel) and Submit (default) under a sheet
// layer with Attach and, where it has them, Send (default) and Close
// (cancel), or a Cancel button of the cancel role instead of Close.
TEST(GestureTests, ReturnAndEscapeActInTheLayerThatHoldsTheKeyboard) {
    // `none` leaves the sheet with Attach alone. `disabledCancelRole` gives it an enabled Send and
    // a disabled Cancel button that has no shortcut, just the cancel role.
    enum class SheetActions { enabled, disabled, none, disabledCancelRole };
    struct Case {
        const char* name;
        SheetActions sheet;
        bool formEnabled;
        const char* focus;  // nullptr: nowhere
        // What the log must hold after both keys. An empty list means that neither key ran
        // anything, the focused button included.
        std::vector<std::string> ran;  // by Return, then by Escape
    };
    using A = SheetActions;
    // Two questions decide each row. First, which layer holds the keyboard: the one with focus, or
    // the front one if there is none. Second, whether that layer has an action for the key: if so
    // it keeps the key even when disabled, and if not the key goes to the layer behind. With focus
    // on "other" the form's own submit and discard run, whatever the sheet holds.
    const std::vector<Case> cases{
        {"focus on the form's default under an enabled sheet default", A::enabled, true, "submit", {"submit", "discard"}},
        {"focus in the sheet, its actions enabled", A::enabled, true, "attach", {"send", "close"}},
        {"focus in the sheet, its actions disabled", A::disabled, true, "attach", {}},
        {"focus in the form, the sheet's actions disabled", A::disabled, true, "other", {"submit", "discard"}},
        {"focus nowhere: the front layer's actions", A::enabled, true, nullptr, {"send", "close"}},
        {"focus nowhere, the front layer's actions disabled", A::disabled, true, nullptr, {}},
        {"a sheet without actions hands the keys on", A::none, true, "attach", {"submit", "discard"}},
        {"only to enabled ones, never the focused control", A::none, false, "attach", {}},
        {"a disabled cancel button keeps Escape", A::disabledCancelRole, true, nullptr, {"send"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        // Makes a button action that logs the given name. The name is copied into the action while
        // the log is held by reference, so the log must outlive the host; it is declared before it
        // for that reason.
        auto note = [&log](std::string s) { return [&log, s] { log.push_back(s); }; };
        View form = VStack({Button("Other", note("other")) | accessibilityIdentifier("other"),
                            Button("Discard", note("discard"), ButtonRole::destructive) |
                                keyboardShortcut(KeyboardShortcut::cancelAction()) | disabled(!c.formEnabled),
                            Button("Submit", note("submit")) | keyboardShortcut(KeyboardShortcut::defaultAction()) |
                                disabled(!c.formEnabled) | accessibilityIdentifier("submit")}) |
                    frame(300, 300, Alignment::top);
        std::vector<View> sheetRow{Button("Attach", note("attach")) | accessibilityIdentifier("attach")};
        // The flag is true for `disabledCancelRole` as well: there Send has to run on Return while
        // the Cancel button holds Escape back.
        const bool sheetEnabled = c.sheet == A::enabled || c.sheet == A::disabledCancelRole;
        if (c.sheet != A::none)
            sheetRow.push_back(Button("Send", note("send")) | keyboardShortcut(KeyboardShortcut::defaultAction()) |
                               disabled(!sheetEnabled));
        if (c.sheet == A::enabled || c.sheet == A::disabled)
            sheetRow.push_back(Button("Close", note("close")) | keyboardShortcut(KeyboardShortcut::cancelAction()) |
                               disabled(!sheetEnabled));
        if (c.sheet == A::disabledCancelRole)
            sheetRow.push_back(Button("Cancel", note("cancel"), ButtonRole::cancel) | disabled(true));
        // keyboardLayer() is what sets the sheet apart from the form. Without it the buttons of
        // both would compete within one layer.
        View sheet = HStack(sheetRow) | padding(8) | background(Color::white) | keyboardLayer();
        HeadlessHost host(ZStack(Alignment::bottom, {form, sheet}), HeadlessHost::Options{.size = {300, 300}, .scale = 1});
        if (c.focus) {
            // The number of Tabs needed depends on which controls are enabled, so the loop goes on
            // until the wanted one has focus. The limit of 8 makes an unreachable control fail the
            // assertion below instead of looping for ever.
            for (int i = 0; i < 8 && host.graph().focusedFrame() != host.frame(c.focus); ++i)
                host.keyDown({KeyEquivalent::tab()});
            ASSERT_EQ(host.graph().focusedFrame(), host.frame(c.focus)) << c.name;
            // Focus has to show its ring, since Return treats quiet focus differently.
            ASSERT_TRUE(host.graph().showsFocusRing()) << c.name;
        }
        host.keyDown({KeyEquivalent::returnKey()});
        host.keyDown({KeyEquivalent::escape()});
        EXPECT_EQ(log, c.ran) << c.name;
    }
}

// Inside one layer a disabled action in front keeps its key from one
// behind it, and the focused control runs when it is the default action.
TEST(GestureTests, OneLayersFrontmostActionOwnsItsKey) {
    std::vector<std::string> log;
    auto note = [&log](std::string s) { return [&log, s] { log.push_back(s); }; };
    View back = VStack({Button("Save", note("save")) | keyboardShortcut(KeyboardShortcut::defaultAction()) |
                            accessibilityIdentifier("save"),
                        Button("Cancel", note("cancel"), ButtonRole::cancel)}) |
                frame(200, 200, Alignment::top);
    // Both buttons are disabled. They run nothing themselves, yet they keep Return and Escape from
    // Save and Cancel behind them.
    View front = HStack({Button("Apply", note("apply")) | keyboardShortcut(KeyboardShortcut::defaultAction()) | disabled(true),
                         Button("Stop", note("stop"), ButtonRole::cancel) | disabled(true)});
    HeadlessHost host(ZStack(Alignment::bottom, {back, front}), small());
    host.keyDown({KeyEquivalent::returnKey()});
    host.keyDown({KeyEquivalent::escape()});
    EXPECT_TRUE(log.empty());
    host.keyDown({KeyEquivalent::tab()});
    ASSERT_EQ(host.graph().focusedFrame(), host.frame("save"));
    // The same key ran nothing a moment ago. The difference is that focus now rests on Save, which
    // carries the default action itself.
    host.keyDown({KeyEquivalent::returnKey()});
    EXPECT_EQ(log, (std::vector<std::string>{"save"}));
}

namespace {
// A stack whose root screen has a default, a cancel and a Control-S
// button and pushes a screen with a default action of its own (or none).
struct ShortcutScreens {
    std::vector<std::string>* log;
    bool pushedDefault;
    std::optional<Binding<NavigationPath>>* path;
    View body(ViewContext& ctx) const {
        auto state = ctx.state(NavigationPath{});
        *path = state.binding();
        // Captures the log pointer by value and not the view itself, because the actions may run
        // when this view value is gone.
        auto note = [l = log](std::string s) { return [l, s] { l->push_back(s); }; };
        // Two buttons could answer Escape: one by its shortcut, one by its cancel role alone. Both
        // must fall silent while the screen is covered.
        View root = VStack({Button("Root default", note("root-default")) |
                                keyboardShortcut(KeyboardShortcut::defaultAction()),
                            Button("Root cancel", note("root-cancel")) | keyboardShortcut(KeyboardShortcut::cancelAction()),
                            Button("Root save", note("root-save")) | keyboardShortcut({"s", EventModifiers::control}),
                            Button("Root quit", note("root-quit"), ButtonRole::cancel)}) |
                    navigationDestination<std::string>([note, d = pushedDefault](const std::string&) {
                        // The variant without a default action shows whether Return falls through
                        // to the covered root when the pushed screen has no use for it.
                        if (!d) return VStack({Text("Pushed")});
                        return VStack({Button("Send", note("send")) | keyboardShortcut(KeyboardShortcut::defaultAction())});
                    });
        return NavigationStack(state.binding(), root);
    }
};
}  // namespace

// A screen covered by a push keeps its shortcuts to itself: the pushed
// screen's Return is its own default action, and the root's Return,
// Escape and Control-S (its cancel button too) do not fire beneath it.
TEST(GestureTests, ShortcutsOfAScreenCoveredByAPushDoNotFire) {
    for (const bool pushedDefault : {true, false}) {
        SCOPED_TRACE(pushedDefault ? "the pushed screen has a default action" : "it has none");
        std::vector<std::string> log;
        std::optional<Binding<NavigationPath>> path;
        HeadlessHost host(ShortcutScreens{&log, pushedDefault, &path}, {.size = {300, 300}, .scale = 1});
        // Checks that the root's Return works before the push, so that its silence afterwards is
        // known to come from being covered.
        EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
        EXPECT_EQ(log, (std::vector<std::string>{"root-default"}));
        log.clear();
        // The optional has been filled by the view's body by now, so it can be dereferenced. The
        // update after it lets the pushed screen take its place before keys are sent.
        path->set(NavigationPath{std::string("details")});
        host.update();
        host.keyDown({KeyEquivalent::returnKey()});
        host.keyDown({KeyEquivalent::escape()});
        host.keyDown({{"s"}, EventModifiers::control});
        // Of the three keys, at most Return runs something, and then it is the pushed screen's own
        // Send.
        EXPECT_EQ(log, pushedDefault ? std::vector<std::string>{"send"} : std::vector<std::string>{});
        // Popped, the root's keys are back.
        log.clear();
        path->set(NavigationPath{});
        host.update();
        host.keyDown({{"s"}, EventModifiers::control});
        EXPECT_EQ(log, (std::vector<std::string>{"root-save"}));
    }
}


namespace {
// A window with a default and a cancel button, and a modal panel over it
// (shown while `modal` holds) with two buttons and an escape action.
View modalFixture(std::vector<std::string>& log, bool modal, std::function<void()> close = {}) {
    auto note = [&log](std::string s) { return [&log, s] { log.push_back(s); }; };
    View beneath = VStack({Button("Save", note("save")) | keyboardShortcut(KeyboardShortcut::defaultAction()) |
                               accessibilityIdentifier("save"),
                           Button("Cancel", note("cancel"), ButtonRole::cancel) | accessibilityIdentifier("cancel")});
    // The modal trait on the stack is what gives the panel hold of the keys. Its Stop button has
    // the cancel role, so it would answer Escape too if the escape action did not come first.
    View panel = VStack({Button("First", note("first")) | accessibilityIdentifier("first"),
                         Button("Second", note("second")) | accessibilityIdentifier("second"),
                         Button("Stop", note("stop"), ButtonRole::cancel)}) |
                 accessibilityAddTraits(AccessibilityTraits::modal()) |
                 accessibilityAction(AccessibilityActionKind::escape, [&log, close] {
                     log.push_back("escape");
                     // Calling an empty std::function throws, and the tests with a fixed panel
                     // pass none.
                     if (close) close();
                 });
    return ZStack({beneath, If(modal, panel)});
}

// Keeps the shown flag as view state and publishes its binding, so the panel can be opened by the
// test and closed either by the test or by its own escape action.
struct ModalScreen {
    std::vector<std::string>* log;
    std::optional<Binding<bool>>* shown;
    View body(ViewContext& ctx) const {
        auto state = ctx.state(false);
        *shown = state.binding();
        return modalFixture(*log, state.get(), [b = state.binding()] { b.set(false); });
    }
};
}  // namespace

// Uses the fixture with the panel fixed open and no close callback, so Escape can be sent twice to
// the same panel.
TEST(GestureTests, AModalViewOwnsTabReturnAndEscapeWhileItShows) {
    std::vector<std::string> log;
    HeadlessHost host(modalFixture(log, true), small());
    // Tab and Shift-Tab cycle inside the panel only.
    std::vector<Rect> visited;
    // Three Tabs and one Shift-Tab give First, Second, Stop and Second again. Stop has no
    // identifier to look up, so its stop is checked by being different from the one before.
    for (auto m : {EventModifiers::none, EventModifiers::none, EventModifiers::none, EventModifiers::shift}) {
        host.keyDown({KeyEquivalent::tab(), m});
        visited.push_back(*host.graph().focusedFrame());
    }
    EXPECT_EQ(visited[0], host.frame("first"));
    EXPECT_EQ(visited[1], host.frame("second"));
    EXPECT_NE(visited[2], visited[1]) << "the panel's own cancel button";
    EXPECT_EQ(visited[3], host.frame("second"));
    // Escape runs the panel's escape action, before any cancel button.
    EXPECT_TRUE(host.keyDown({KeyEquivalent::escape()}));
    // Return with no focus shown reaches nothing beneath.
    host.click(host.frame("first").center());
    // Drops the "escape" from the key above and the "first" from the click, so the log below holds
    // the last two keys only.
    log.clear();
    // Focus on First is quiet after the click, so Return does not press it, and the default action
    // Save lies beneath the panel. Nobody takes the key.
    EXPECT_FALSE(host.keyDown({KeyEquivalent::returnKey()}));
    EXPECT_TRUE(host.keyDown({KeyEquivalent::escape()}));
    EXPECT_EQ(log, (std::vector<std::string>{"escape"}));

    // Without the panel the window's own keys act.
    std::vector<std::string> plain;
    // Save takes Return by its shortcut. Cancel has no shortcut and takes Escape by its role.
    HeadlessHost without(modalFixture(plain, false), small());
    EXPECT_TRUE(without.keyDown({KeyEquivalent::returnKey()}));
    EXPECT_TRUE(without.keyDown({KeyEquivalent::escape()}));
    EXPECT_EQ(plain, (std::vector<std::string>{"save", "cancel"}));
}

// Follows focus through opening and closing by keyboard. The second Tab puts it on Cancel, not on
// the first control, so that returning there cannot be mistaken for starting afresh.
TEST(GestureTests, FocusLeftBeneathAModalViewComesBackWhenItGoes) {
    std::vector<std::string> log;
    std::optional<Binding<bool>> shown;
    HeadlessHost host(ModalScreen{&log, &shown}, small());
    host.keyDown({KeyEquivalent::tab()});
    host.keyDown({KeyEquivalent::tab()});
    ASSERT_EQ(host.graph().focusedFrame(), host.frame("cancel"));
    // Opened while the keyboard is in use: focus moves to its first control.
    shown->set(true);
    host.update();
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("first"));
    EXPECT_TRUE(host.graph().showsFocusRing());
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("second"));
    // Closed by Escape: focus is back on its opener at once, ring and all.
    EXPECT_TRUE(host.keyDown({KeyEquivalent::escape()}));
    // The escape action has only set the flag to false. The panel goes and focus returns when the
    // view is updated.
    host.update();
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("cancel"));
    EXPECT_TRUE(host.graph().showsFocusRing());
    // Shift-Tab goes on from there.
    host.keyDown({KeyEquivalent::tab(), EventModifiers::shift});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("save"));
    // No button was pressed along the way: moving focus in and out of the panel runs no action.
    EXPECT_EQ(log, (std::vector<std::string>{"escape"}));
}

// The counterpart of the test above, with the pointer as the last input. Whether the ring shows
// after closing depends on what was used last, not on how the panel was opened.
TEST(GestureTests, AModalViewOpenedAfterAClickLeavesFocusQuietlyWithItsOpener) {
    std::vector<std::string> log;
    std::optional<Binding<bool>> shown;
    HeadlessHost host(ModalScreen{&log, &shown}, small());
    host.click(host.frame("save").center());
    shown->set(true);
    host.update();
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("save")) << "no key opened it: focus stays beneath";
    // Keys then start inside it; closing it returns focus to the opener.
    host.keyDown({KeyEquivalent::tab()});
    // Focus rests beneath the panel at this point, yet Tab does not go on to the control after it
    // there: it enters the panel at its first control.
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("first"));
    shown->set(false);
    host.update();
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("save"));
    EXPECT_TRUE(host.graph().showsFocusRing()) << "the keyboard was in use";
    // Closed after a click: focus returns without a ring.
    shown->set(true);
    host.update();
    // Clicking inside the panel makes the pointer the last input, so the same closing that showed
    // a ring before now shows none.
    host.click(host.frame("first").center());
    shown->set(false);
    host.update();
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("save"));
    EXPECT_FALSE(host.graph().showsFocusRing());
}

// `focused` on a button makes one stop with the button, by Tab and by a click.
TEST(GestureTests, AFocusBindingAroundAButtonIsOneStop) {
    bool wants = false;
    Binding<bool> focus([&] { return wants; }, [&](bool v) { wants = v; });
    // The hint sits between the button and `focused`, so the two have to be joined through a
    // modifier in between and not just when directly nested.
    auto root = VStack({Button("A", [] {}) | accessibilityIdentifier("a"),
                        Button("B", [] {}) | accessibilityHint("Second") | focused(focus) | accessibilityIdentifier("b"),
                        Button("C", [] {}) | accessibilityIdentifier("c")});
    HeadlessHost host(root, small());
    std::vector<std::optional<Rect>> visited;
    for (int i = 0; i < 4; ++i) {
        host.keyDown({KeyEquivalent::tab()});
        visited.push_back(host.graph().focusedFrame());
    }
    // Four Tabs visit three controls and wrap. If the binding made a stop of its own, B would
    // appear twice and C would come late.
    EXPECT_EQ(visited, (std::vector<std::optional<Rect>>{host.frame("a"), host.frame("b"), host.frame("c"), host.frame("a")}));
    host.click(host.frame("b").center());
    EXPECT_TRUE(wants);
    // One Tab from the clicked button reaches C, so the click too left focus on the one shared
    // stop.
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("c"));
}

TEST(GestureTests, KeyboardFocusShowsItsRingWhereFocusEffectsAreOff) {
    std::vector<std::string> log;
    bool wantsFocus = true;
    // The binding starts out true, so Cancel has focus as soon as the host is built, with neither
    // key nor click.
    Binding<bool> focus([&] { return wantsFocus; }, [&](bool v) { wantsFocus = v; });
    auto root = VStack({Button("Cancel", [&] { log.push_back("cancel"); }) | focused(focus) | accessibilityIdentifier("cancel"),
                        Button("Save", [&] { log.push_back("save"); }) | keyboardShortcut(KeyboardShortcut::defaultAction())}) |
                focusEffectDisabled();
    HeadlessHost host(root, small());
    // Focus the program gave stays quiet there, and Return is the default
    // action's, not the hidden focus's.
    ASSERT_EQ(host.graph().focusedFrame(), host.frame("cancel"));
    EXPECT_FALSE(host.graph().showsFocusRing());
    EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
    // Moved by the keyboard, the ring shows; Return is still the default
    // action's and Space acts where the ring is.
    host.keyDown({KeyEquivalent::tab()});
    // With two buttons, Tab and then Shift-Tab lead back to Cancel. Focus is where it began, but
    // the keyboard has now put it there, so the ring shows in spite of the disabled effects.
    host.keyDown({KeyEquivalent::tab(), EventModifiers::shift});
    EXPECT_TRUE(host.graph().showsFocusRing());
    EXPECT_TRUE(host.keyDown({KeyEquivalent::returnKey()}));
    EXPECT_TRUE(host.keyDown({KeyEquivalent{"space"}}));
    // A click focuses quietly again.
    host.click(host.frame("cancel").center());
    EXPECT_FALSE(host.graph().showsFocusRing());
    // Return logs "save" twice, once with focus quiet and once with the ring on Cancel. Space and
    // the click then log "cancel" once each.
    EXPECT_EQ(log, (std::vector<std::string>{"save", "save", "cancel", "cancel"}));
}

namespace {
// A button that pops the stack it is in.
struct PopButton {
    std::string title;
    View body(ViewContext& ctx) const {
        auto actions = ctx.environment<NavigationActionsKey>();
        return Button(title, [actions] {
                   if (actions) actions->pop();
               }) |
               accessibilityIdentifier(title);
    }
};
// A stack whose root links to a screen, with a pop button around the
// stack (as a navigation bar's Back) and, when `inner`, one in the screen.
struct PushingStack {
    bool inner;
    View body(ViewContext& ctx) const {
        auto path = ctx.state(NavigationPath{});
        // The link stands between two other buttons, so focus that falls back to the first or last
        // control of the root is not taken for focus returned to the link.
        View root = VStack({Button("Before", [] {}), NavigationLink("Open", std::string("details")) | accessibilityIdentifier("open"),
                            Button("After", [] {})}) |
                    navigationDestination<std::string>([inner = inner](const std::string&) {
                        return inner ? VStack({Text("Details"), View(PopButton{"inner"})}) : VStack({Text("Details")});
                    });
        // This button sits outside the stack, so it works on the shared path instead: it copies
        // the path, drops the last entry and writes it back. The empty check matters because
        // pop_back() must not be called at the root.
        View back = Button("Back", [path] {
                        auto p = path.get();
                        if (!p.empty()) p.pop_back();
                        path.set(std::move(p));
                    }) |
                    accessibilityIdentifier("back");
        return VStack({back, NavigationStack(path.binding(), root)});
    }
};
}  // namespace

// A push by key moves focus into the pushed screen (its first control,
// else the nearest one around it), with its ring; a pop by key returns it
// to the control that pushed. A push by the pointer moves nothing.
TEST(GestureTests, FocusFollowsAPushAndAPopByKey) {
    for (const bool inner : {true, false}) {
        SCOPED_TRACE(inner ? "a control in the screen" : "none in the screen");
        HeadlessHost host(PushingStack{inner}, {.size = {300, 300}, .scale = 1});
        while (host.graph().focusedFrame() != host.frame("open")) ASSERT_TRUE(host.keyDown({KeyEquivalent::tab()}));
        // Space activates the link by key. Pushing by click would leave focus alone and the checks
        // below would not hold.
        ASSERT_TRUE(host.keyDown({KeyEquivalent{"space"}}));
        host.update();
        // Where focus must land: on the screen's own button if it has one, else on Back, outside
        // the stack.
        const std::string to = inner ? "inner" : "back";
        EXPECT_EQ(host.graph().focusedFrame(), host.frame(to));
        EXPECT_TRUE(host.graph().showsFocusRing());
        // Space now presses whichever button has focus, and both of them pop, one through the
        // stack's actions and the other through the path.
        ASSERT_TRUE(host.keyDown({KeyEquivalent{"space"}}));
        host.update();
        EXPECT_EQ(host.graph().focusedFrame(), host.frame("open"));
        EXPECT_TRUE(host.element("open")->isFocused);
        // The pointer's push leaves focus where the click put it.
        host.click(std::string("open"));
        host.update();
        EXPECT_NE(host.graph().focusedFrame(), host.frame(to));
    }
}

// A control disabled while it has focus (a button whose task runs) keeps
// it and is read as focused and disabled; Tab goes on from it, and once
// focus left, the disabled control is no stop.
TEST(GestureTests, AControlDisabledWhileFocusedKeepsFocus) {
    std::vector<std::string> log;
    bool busy = false;
    // Captures `busy` by reference and reads it on each call, so calling it again after the flag
    // changes gives the same screen with Save disabled.
    auto make = [&] {
        return VStack({Button("A", [&] { log.push_back("a"); }) | accessibilityIdentifier("a"),
                       Button("Save", [&] { log.push_back("save"); }) | disabled(busy) | accessibilityIdentifier("save"),
                       Button("C", [&] { log.push_back("c"); }) | accessibilityIdentifier("c")});
    };
    HeadlessHost host(make(), small());
    host.keyDown({KeyEquivalent::tab()});
    host.keyDown({KeyEquivalent::tab()});
    ASSERT_EQ(host.graph().focusedFrame(), host.frame("save"));
    busy = true;
    host.graph().setRoot(make());
    host.update();
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("save"));
    EXPECT_TRUE(host.element("save")->isFocused);
    EXPECT_FALSE(host.element("save")->isEnabled);
    // Save still has focus but is disabled, so Space must not run it, nor may it fall through to
    // another button.
    host.keyDown({KeyEquivalent{"space"}});
    EXPECT_TRUE(log.empty());
    host.keyDown({KeyEquivalent::tab()});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("c"));
    // Going back from C skips Save and reaches A: keeping focus was an exception for the control
    // that already had it.
    host.keyDown({KeyEquivalent::tab(), EventModifiers::shift});
    EXPECT_EQ(host.graph().focusedFrame(), host.frame("a"));
}

namespace {
// Draws the same circle whatever the progress is and ignores its configuration, so nothing a
// reader hears about the fraction can come from the drawing.
struct RingStyle final : CustomProgressViewStyle {
    View makeBody(ViewContext&, const ProgressViewStyleConfiguration&) const override {
        return Circle().stroke(Color::black, 2) | frame(20, 20);
    }
};
}  // namespace

// Progress reads as a range when its fraction is known and as busy when
// not, whatever style draws it; a menu says it opens a popup, and a
// labelled pop-up picker is named by its label with the choice as value.
TEST(GestureTests, ProgressMenusAndPickersReadAsAReaderExpects) {
    // The ring and the spinner share the custom style and differ in their fraction alone. The
    // built-in one repeats the unknown case with the default style, to show that both are read
    // alike.
    auto root = VStack({ProgressView(0.3) | progressViewStyle(RingStyle{}) | accessibilityIdentifier("ring"),
                        ProgressView(std::nullopt) | progressViewStyle(RingStyle{}) | accessibilityIdentifier("spinner"),
                        ProgressView(std::nullopt) | accessibilityIdentifier("builtin"),
                        Menu("Options", {MenuButton("A", [] {})}) | accessibilityIdentifier("menu"),
                        Picker("Accent", {"Blue", "Green"}, 0, [](std::size_t) {}) | accessibilityIdentifier("picker")});
    HeadlessHost host(root, {.size = {300, 300}, .scale = 1});
    auto ring = host.element("ring");
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->role, AccessibilityRole::progressIndicator);
    ASSERT_TRUE(ring->range);
    EXPECT_DOUBLE_EQ(ring->range->current, 0.3);
    // The fraction 0.3 is read out as a whole percentage, besides being given as a number in the
    // range.
    EXPECT_EQ(ring->value, "30%");
    EXPECT_FALSE(ring->isBusy);
    for (const char* busy : {"spinner", "builtin"}) {
        auto e = host.element(busy);
        ASSERT_TRUE(e) << busy;
        EXPECT_EQ(e->role, AccessibilityRole::progressIndicator) << busy;
        EXPECT_TRUE(e->isBusy) << busy;
        // An unknown fraction must give no range at all, since a range would have to name some
        // current value.
        EXPECT_FALSE(e->range) << busy;
    }
    EXPECT_TRUE(host.element("menu")->hasPopup);
    // Starts as false, so the check fails both when no button is called "Accent" and when one is
    // found with the wrong value. The selected index 0 makes the expected value "Blue".
    bool picker = false;
    for (const auto& e : host.graph().accessibilityElements())
        if (e.role == AccessibilityRole::button && e.label == "Accent")
            picker = e.value == "Blue" && e.hasPopup;
    EXPECT_TRUE(picker) << "the picker's menu button, named by its label";
}

}  // namespace gesture_tests
