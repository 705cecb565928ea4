/*
 * Checks small view helpers by calling them and comparing results with worked values: modifier-key
 * tests, edge pinning, insets, pixel rounding, animation options and window presentation. Many
 * tests are tables of rows run through one loop, with the row's input printed on failure. The
 * screen source and the main executor are shared by the whole process, so a test that installs
 * screens clears them again, and a test that expects deferred work drains the executor itself. The
 * last tests follow a view controller into a window, up the responder chain and through both
 * presentation modes, with weak pointers showing who keeps a window alive.
 */
#include "nvk/DirectionalEdgeInsets.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSApplication.h"
#include "nvk/ViewUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nvk;

namespace view_utilities_tests {

// Each predicate drops the low, device-dependent bits and then compares for equality, so one extra
// modifier is enough to make it false.
TEST(ViewUtilitiesTests, ModifierPredicatesCompareTheDeviceIndependentBitsExactly) {
    using F = NSEventModifierFlags;
    struct Row {
        std::uint64_t raw;
        bool command, option, shift, commandShift;
    };
    // The second row's raw value is 0x100108, which becomes 0x100000 once the low bits are
    // dropped, so it still counts as command alone. Caps lock, numeric pad, function and help lie
    // above those bits and break the match.
    const Row rows[] = {
        {F::command, true, false, false, false},
        {F::command | 0x0108, true, false, false, false},  // device-dependent bits ignored
        {F::command | F::capsLock, false, false, false, false},
        {F::command | F::numericPad, false, false, false, false},
        {F::command | F::function, false, false, false, false},
        {F::command | F::control, false, false, false, false},
        {F::option, false, true, false, false},
        {F::shift, false, false, true, false},
        {F::command | F::shift, false, false, false, true},
        {F::command | F::shift | F::help, false, false, false, false},
        {0, false, false, false, false},
    };
    for (const auto& row : rows) {
        F flags{row.raw};
        EXPECT_EQ(flags.isCommandOnly(), row.command) << std::hex << row.raw;
        EXPECT_EQ(flags.isOptionOnly(), row.option) << std::hex << row.raw;
        EXPECT_EQ(flags.isShiftOnly(), row.shift) << std::hex << row.raw;
        EXPECT_EQ(flags.isCommandShiftOnly(), row.commandShift) << std::hex << row.raw;
    }
    // These are the raw bits AppKit itself uses (1 << 20, 1 << 19 and 1 << 17), so flags can be
    // exchanged as plain numbers.
    EXPECT_EQ(F::command, 0x100000u);
    EXPECT_EQ(F::option, 0x80000u);
    EXPECT_EQ(F::shift, 0x20000u);
}

TEST(ViewUtilitiesTests, PinningMovesEdgesInwardInBothDirections) {
    // The leading and trailing insets are both 16, so one expected frame serves both directions.
    for (auto direction : {NSUserInterfaceLayoutDirection::leftToRight, NSUserInterfaceLayoutDirection::rightToLeft}) {
        auto parent = NSView::make({0, 0, 200, 100});
        parent->setUserInterfaceLayoutDirection(direction);
        auto child = NSView::make();
        // Without a superview there is nothing to pin to: the call returns no constraints and
        // leaves the autoresizing flag as it was. This has to be checked before the child is added
        // to the parent.
        EXPECT_EQ(pinToSuperviewEdges(child, {8, 16, 8, 16}), std::nullopt);
        EXPECT_TRUE(child->translatesAutoresizingMaskIntoConstraints());
        parent->addSubview(child);
        auto constraints = pinToSuperviewEdges(child, {8, 16, 8, 16});
        ASSERT_TRUE(constraints);
        ASSERT_EQ(constraints->size(), 4u);
        // Callers can pick a constraint by its index, so the order is part of the result: leading
        // comes first and bottom last.
        EXPECT_EQ((*constraints)[0]->firstAttribute(), NSLayoutAttribute::leading);
        EXPECT_EQ((*constraints)[3]->firstAttribute(), NSLayoutAttribute::bottom);
        parent->layoutSubtreeIfNeeded();
        // Width is 200 - 16 - 16 = 168 and height is 100 - 8 - 8 = 84.
        EXPECT_EQ(child->frame(), (Rect{16, 8, 168, 84}));
    }
}

TEST(ViewUtilitiesTests, EdgeInsetsResolveAndRectanglesInsetByFlipping) {
    // The input is ordered top, leading, bottom, trailing and the result top, left, bottom, right.
    // Direction 1 is right to left, so trailing 2 becomes left and leading 1 becomes right.
    EXPECT_EQ(edgeInsets({0, 1, 0, 2}, 1), (NSEdgeInsets{0, 2, 0, 1}));
    EXPECT_EQ(edgeInsets({3, 1, 4, 2}, 0), (NSEdgeInsets{3, 1, 4, 2}));
    // An unknown direction value such as 7 resolves as left to right and does not fail.
    EXPECT_EQ(edgeInsets({0, 4, 0, 8}, 7), (NSEdgeInsets{0, 4, 0, 8}));
    // The declarative layout direction resolves the same way.
    EXPECT_EQ(edgeInsets({1, 4, 2, 8}, ui::LayoutDirection::rightToLeft), (NSEdgeInsets{1, 8, 2, 4}));
    EXPECT_EQ(edgeInsets({1, 4, 2, 8}, ui::LayoutDirection::leftToRight), (NSEdgeInsets{1, 4, 2, 8}));
    EXPECT_EQ(NSEdgeInsets::zero(), NSEdgeInsets{});
    EXPECT_EQ((NSEdgeInsets{1, 2, 3, 4} + NSEdgeInsets{10, 20, 30, 40}), (NSEdgeInsets{11, 22, 33, 44}));
    NSEdgeInsets i{10, 5, 2, 3};
    // In flipped coordinates y grows downward, so the origin moves by the top inset, 10.
    // Unflipped, it moves by the bottom inset, 2. The size is the same both ways: 100 - 5 - 3 = 92
    // by 50 - 10 - 2 = 38.
    EXPECT_EQ(insetRect({0, 0, 100, 50}, i, true), (Rect{5, 10, 92, 38}));
    EXPECT_EQ(insetRect({0, 0, 100, 50}, i, false), (Rect{5, 2, 92, 38}));
    // 4 - 5 - 3 = -4, so callers with small rectangles must expect a negative size.
    EXPECT_EQ(insetRect({0, 0, 4, 4}, i, false).width(), -4);  // no clamping
    auto color = NSColor::sRGB(1, 0, 0, 0.8);
    // The factor scales the alpha the colour already has, 0.8 * 0.5 = 0.4, and does not replace
    // it.
    EXPECT_DOUBLE_EQ(multiplyingAlpha(color, 0.5).alphaComponent(), 0.4);
    EXPECT_EQ(multiplyingAlpha(color, 0).alphaComponent(), 0);
    EXPECT_EQ(NSGraphicsContext::currentContext(), nullptr);
}

TEST(ViewUtilitiesTests, PixelRoundingUsesTheWindowScreen) {
    auto view = NSView::make({0, 0, 10, 10});
    // A view outside a window is rounded to whole points. A scale of 2 would give 10.5 here, so
    // this fallback differs from that of contentScaleFactor, which is 2.
    EXPECT_EQ(roundToPixels(*view, 10.3, FloatingPointRoundingRule::toNearestOrAwayFromZero), 10);
    NSScreen::Properties p;
    p.frame = p.visibleFrame = {0, 0, 1000, 800};
    p.backingScaleFactor = 2;
    p.maximumFramesPerSecond = 144;
    // The source is shared by the whole process, so the test resets it to null at its end to keep
    // this screen out of other tests.
    NSScreen::setSource(std::make_shared<FixedScreenSource>(std::vector{NSScreen::make(p)}));
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    // The window's frame lies inside the screen's, which is how the view comes to have a screen
    // with scale 2.
    window->setFrame({10, 10, 100, 100}, false);
    window->setContentView(view);
    struct Row {
        double value;
        FloatingPointRoundingRule rule;
        double expected;
    };
    // The value is multiplied by the scale, rounded by the rule and divided again: 10.3 becomes
    // 20.6, then 21, then 10.5. The value 10.25 gives the tie 20.5, which goes to 21 away from
    // zero but to 20 under the even rule. The negative rows tell rounding toward zero from
    // rounding down.
    const Row rows[] = {
        {10.3, FloatingPointRoundingRule::toNearestOrAwayFromZero, 10.5},
        {10.25, FloatingPointRoundingRule::toNearestOrAwayFromZero, 10.5},
        {10.25, FloatingPointRoundingRule::toNearestOrEven, 10.0},
        {10.1, FloatingPointRoundingRule::up, 10.5},
        {10.4, FloatingPointRoundingRule::down, 10.0},
        {-10.4, FloatingPointRoundingRule::towardZero, -10.0},
        {-10.1, FloatingPointRoundingRule::awayFromZero, -10.5},
    };
    for (const auto& row : rows) EXPECT_EQ(roundToPixels(*view, row.value, row.rule), row.expected) << row.value;
    EXPECT_EQ(contentScaleFactor(*view), 2);
    EXPECT_EQ(maximumFramesPerSecond(*view), 144);
    EXPECT_EQ(mainMaximumFramesPerSecond(), 144);
    EXPECT_EQ(mainScreenSize(), (Size{1000, 800}));
    // A display that does not say its rate (0): the rates of no screen.
    p.maximumFramesPerSecond = 0;
    // The window is already open when the source changes, so this also shows that the rate is
    // looked up at the time of the call.
    NSScreen::setSource(std::make_shared<FixedScreenSource>(std::vector{NSScreen::make(p)}));
    // The two fallbacks differ: 120 for a view, 60 for the main screen.
    EXPECT_EQ(maximumFramesPerSecond(*view), 120);
    EXPECT_EQ(mainMaximumFramesPerSecond(), 60);
    NSScreen::setSource(nullptr);
}

TEST(ViewUtilitiesTests, FallbacksWithoutWindowOrScreen) {
    // Cleared first, so the result does not depend on which tests ran before.
    NSScreen::setSource(nullptr);
    auto view = NSView::make();
    EXPECT_EQ(contentScaleFactor(*view), 2);
    EXPECT_EQ(maximumFramesPerSecond(*view), 120);
    EXPECT_EQ(mainMaximumFramesPerSecond(), 60);
    EXPECT_EQ(mainScreenSize(), Size{});
    // A window with no screen keeps the 120 fall-back.
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    window->setContentView(view);
    EXPECT_EQ(maximumFramesPerSecond(*view), 120);
    // With no appearance set on the view, the current drawing appearance is the answer. Once the
    // view has its own, that one wins.
    EXPECT_EQ(appearanceOrCurrent(*view), NSAppearance::currentDrawingAppearance());
    view->setAppearance(NSAppearance::darkAqua());
    EXPECT_EQ(appearanceOrCurrent(*view), NSAppearance::darkAqua());
    EXPECT_EQ(userInterfaceStyle(NSAppearance::darkAqua()), UserInterfaceStyle::dark);
    EXPECT_EQ(userInterfaceStyle(NSAppearance::aqua()), UserInterfaceStyle::light);
    // An appearance with an unknown name counts as light.
    EXPECT_EQ(userInterfaceStyle(NSAppearance{"SomeOtherAppearance"}), UserInterfaceStyle::light);
    EXPECT_EQ(appearanceName(UserInterfaceStyle::dark), "NSAppearanceNameDarkAqua");
}

TEST(ViewUtilitiesTests, AnimationsRunAtOnceForEmptyDurationsAndPickTheFirstCurve) {
    // NaN compares false with every number, so a check written as duration <= 0 would miss it and
    // treat it as a real duration.
    const double immediate[] = {0, -1, std::numeric_limits<double>::quiet_NaN()};
    for (double duration : immediate) {
        std::vector<std::string> log;
        animate(duration, {}, [&] { log.push_back("changes"); }, [&](bool done) { log.push_back(done ? "done" : "x"); });
        // The executor has not been drained yet, so both closures must have run inside the call,
        // changes first.
        EXPECT_EQ(log, (std::vector<std::string>{"changes", "done"})) << duration;
    }
    struct Row {
        AnimationOptions options;
        NSAnimationTimingFunction curve;
    };
    // When several curves are set, one is chosen by a fixed precedence, not by the order in the
    // list: ease-in beats linear, and ease-in-out beats ease-out although it is listed second. An
    // empty set gives the platform default.
    const Row rows[] = {
        {{AnimationOptions::curveEaseIn, AnimationOptions::curveLinear}, NSAnimationTimingFunction::easeIn},
        {{AnimationOptions::curveLinear}, NSAnimationTimingFunction::linear},
        {{AnimationOptions::curveEaseOut, AnimationOptions::curveEaseInOut}, NSAnimationTimingFunction::easeInEaseOut},
        {{}, NSAnimationTimingFunction::platformDefault},
    };
    for (const auto& row : rows) {
        std::optional<NSAnimationTimingFunction> seen;
        double seenDuration = 0;
        bool completed = false;
        animate(
            0.2, row.options,
            [&] {
                // The context is read inside the changes closure because that is where animate's
                // duration and curve are the current ones.
                seen = NSAnimationContext::currentContext().timingFunction();
                seenDuration = NSAnimationContext::currentContext().duration();
            },
            [&](bool done) { completed = done; });
        EXPECT_EQ(seen, row.curve) << row.options.rawValue;
        EXPECT_EQ(seenDuration, 0.2);
        // With a real duration the completion is deferred: it has not run when animate returns and
        // comes once the main executor is drained.
        EXPECT_FALSE(completed);
        MainExecutor::shared().runUntilIdle();
        EXPECT_TRUE(completed);
    }
    AnimationOptions fromList{AnimationOptions::curveEaseIn, AnimationOptions::curveEaseIn,
                              AnimationOptions::curveLinear};
    // The listed options are combined bitwise, so a repeated one counts once: 2 | 2 | 8 = 10,
    // where adding would give 12.
    EXPECT_EQ(fromList.rawValue, 10u);
    auto view = NSView::make();
    performWithoutAnimation(*view, [](NSView& v) {
        // Inside the closure the duration is 0, so the alpha set on the next line applies without
        // animating.
        EXPECT_EQ(NSAnimationContext::currentContext().duration(), 0);
        v.setAlphaValue(0.5);
    });
    EXPECT_EQ(view->alphaValue(), 0.5);
}

TEST(ViewUtilitiesTests, AnimationOptionsSetOperations) {
    using O = AnimationOptions;
    // The raw bits behind the numbers below are ease-in-out 1, ease-in 2, ease-out 4 and linear 8,
    // so both is 10.
    const O easeIn{O::curveEaseIn}, linear{O::curveLinear}, both{O::curveEaseIn, O::curveLinear},
        inOut{O::curveEaseInOut}, none;
    // The set {ease-in, ease-out} is 6. The intersection is 10 & 6 = 2, the symmetric difference
    // 10 ^ 6 = 12, and subtracting ease-in from both leaves 8.
    const struct {
        const char* name;
        O result;
        unsigned raw;
    } values[] = {
        {"union", easeIn.unionWith(linear), 10},
        {"union with itself", both.unionWith(easeIn), 10},
        {"intersection", both.intersection(O{O::curveEaseIn, O::curveEaseOut}), 2},
        {"disjoint intersection", easeIn.intersection(linear), 0},
        {"symmetric difference", both.symmetricDifference(O{O::curveEaseIn, O::curveEaseOut}), 12},
        {"subtraction", both.subtracting(easeIn), 8},
        {"subtracting what is absent", both.subtracting(inOut), 10},
    };
    for (const auto& v : values) EXPECT_EQ(v.result.rawValue, v.raw) << v.name;

    const struct {
        const char* name;
        bool value, expected;
    } predicates[] = {
        {"subset", easeIn.isSubset(both), true},
        {"not a subset", both.isSubset(easeIn), false},
        {"the empty set is a subset", none.isSubset(easeIn), true},
        {"superset", both.isSuperset(linear), true},
        {"disjoint", easeIn.isDisjoint(linear), true},
        {"not disjoint", both.isDisjoint(linear), false},
        {"empty", none.isEmpty(), true},
        {"not empty", inOut.isEmpty(), false},
    };
    for (const auto& p : predicates) EXPECT_EQ(p.value, p.expected) << p.name;

    // From here one set is changed step by step, so each expected raw value builds on the one
    // before and the steps cannot be reordered.
    O set{O::curveEaseIn};
    auto inserted = set.insert(linear);
    EXPECT_TRUE(inserted.inserted);
    EXPECT_EQ(inserted.memberAfterInsert, linear);
    EXPECT_EQ(set.rawValue, 10u);
    inserted = set.insert(linear);
    EXPECT_FALSE(inserted.inserted) << "already present";
    EXPECT_EQ(inserted.memberAfterInsert, linear);
    // The argument is 8 | 4 = 12. Linear is present already but ease-out is not, so the set goes
    // from 10 to 10 | 12 = 14.
    inserted = set.insert(O{O::curveLinear, O::curveEaseOut});
    EXPECT_TRUE(inserted.inserted) << "partly present counts as new";
    EXPECT_EQ(set.rawValue, 14u);

    // The set 14 and the argument 4 | 1 = 5 share only bit 4. That bit is returned and 10 remains.
    EXPECT_EQ(set.remove(O{O::curveEaseOut, O::curveEaseInOut}), O{O::curveEaseOut}) << "only the bits that were there";
    EXPECT_EQ(set.rawValue, 10u);
    // When nothing is in common the result is nullopt, not an empty set.
    EXPECT_EQ(set.remove(inOut), std::nullopt);
    EXPECT_EQ(set.rawValue, 10u);

    // The argument is 8 | 1 = 9. Bit 8 was there and is returned, and bit 1 is added, giving 11.
    EXPECT_EQ(set.update(O{O::curveLinear, O::curveEaseInOut}), linear) << "the bits already present";
    EXPECT_EQ(set.rawValue, 11u);
    EXPECT_EQ(set.update(O{O::curveEaseOut}), std::nullopt);
    EXPECT_EQ(set.rawValue, 15u);

    // 15 without the bits of 10 leaves 5, which is ease-in-out and ease-out.
    set.subtract(both);
    EXPECT_EQ(set.rawValue, 5u);
    // 5 ^ 9 = 12: the shared bit 1 goes and bit 8 comes in. The next two steps give 12 & 8 = 8 and
    // 8 | 2 = 10.
    set.formSymmetricDifference(O{O::curveEaseInOut, O::curveLinear});
    EXPECT_EQ(set.rawValue, 12u);
    set.formIntersection(linear);
    EXPECT_EQ(set, linear);
    set.formUnion(easeIn);
    EXPECT_EQ(set, both);
}

// Records which hooks ran and in what order. Overriding one viewWillAppear hides the base's other
// overloads of that name, and the using declaration keeps them callable.
class Hooks : public PlatformAgnosticBaseViewController {
public:
    std::vector<std::string> log;
    using PlatformAgnosticBaseViewController::viewWillAppear;
    void viewWillAppear(bool animated) override {
        log.push_back(animated ? "willAppear animated" : "willAppear");
        PlatformAgnosticBaseViewController::viewWillAppear(animated);
    }
    void viewDidLayoutSubviews() override { log.push_back("didLayoutSubviews"); }
};

TEST(ViewUtilitiesTests, BaseControllerHooksAndResponderSearch) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    auto controller = std::make_shared<Hooks>();
    window->setContentViewController(controller);
    auto root = controller->view();
    // Layout is marked as needed so that the pass on the next line has work to do. The log must
    // then hold exactly one didLayoutSubviews.
    root->setNeedsLayout(true);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(controller->log, (std::vector<std::string>{"willAppear animated", "didLayoutSubviews"}));
    auto leaf = NSView::make();
    root->addSubview(leaf);
    // The search climbs the responder chain from the leaf through root to the controller that owns
    // root.
    EXPECT_EQ(enclosingViewController(*leaf), controller);
    EXPECT_EQ(nextResponderOfType<Hooks>(*leaf), controller);
    // The leaf is an NSView too, but the search starts after it, so the first match is root.
    EXPECT_EQ(nextResponderOfType<NSView>(*leaf), root);
    EXPECT_EQ(nextResponderOfType<Hooks>(*controller), nullptr);  // the receiver is not examined
    EXPECT_EQ(enclosingViewController(*NSView::make()), nullptr);
}

// Both modes show their window through the application's hook and leave
// it to the application until it closes.
TEST(ViewUtilitiesTests, PresentShowsThroughTheApplicationWhichKeepsTheWindowUntilItCloses) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    // Raw pointers are recorded on purpose: a shared pointer here would keep the windows alive and
    // the expired() checks below could not hold.
    std::vector<std::pair<const NSWindow*, const NSWindow*>> shown;
    app->setWindowShowing([&](const std::shared_ptr<NSWindow>& window, const std::shared_ptr<NSWindow>& modalFor) {
        shown.emplace_back(window.get(), modalFor.get());
    });
    auto presenterWindow = NSWindow::make(app);
    auto receiver = std::make_shared<NSViewController>();
    presenterWindow->setContentViewController(receiver);
    // Made key first, so that the later check can see it lose that state to the new window.
    presenterWindow->makeKeyAndOrderFront();

    std::weak_ptr<NSWindow> independent;
    {
        auto controller = std::make_shared<Hooks>();
        controller->setTitle("Details");
        // The inner scope ends the test's own strong references to the window and its controller,
        // leaving the weak pointer to tell whether someone else holds the window.
        auto window = present(receiver, controller, PresentationMode::independentWindow);
        ASSERT_NE(window, nullptr);
        independent = window;
        EXPECT_EQ(window->application(), app);
        // Presenting makes the window key but does not activate the application.
        EXPECT_FALSE(app->isActive());
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_FALSE(presenterWindow->isKeyWindow());
        EXPECT_EQ(window->title(), "Details");
        EXPECT_EQ(app->orderedWindows().front(), window);
        EXPECT_EQ(controller->log.front(), "willAppear animated");
        EXPECT_TRUE(receiver->presentedViewControllers().empty()) << "the receiver is not involved";
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.back().first, window.get());
        EXPECT_EQ(shown.back().second, nullptr);
    }
    EXPECT_FALSE(independent.expired()) << "the application keeps the window";

    std::weak_ptr<NSWindow> modal;
    auto presented = std::make_shared<NSViewController>();
    {
        auto window = present(receiver, presented, PresentationMode::modal);
        ASSERT_NE(window, nullptr);
        modal = window;
        EXPECT_EQ(receiver->presentedViewControllers(), std::vector<std::shared_ptr<NSViewController>>{presented});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown.back().first, window.get());
        EXPECT_EQ(shown.back().second, presenterWindow.get()) << "modal for the receiver's window";
        // Bringing the presenter's window forward again must not cover the modal one.
        presenterWindow->makeKeyAndOrderFront();
        EXPECT_EQ(app->orderedWindows().front(), window) << "above normal windows";
    }
    receiver.reset();
    EXPECT_FALSE(modal.expired()) << "the application keeps it, not only its presenter";

    // The locked pointer is a temporary that ends with this statement, so after it the window is
    // gone unless something still owns it. The test still holds presented, which shows that the
    // controller does not keep its window alive.
    modal.lock()->close();
    EXPECT_TRUE(modal.expired());
    independent.lock()->close();
    EXPECT_TRUE(independent.expired());
    EXPECT_EQ(app->windows(), std::vector<std::shared_ptr<NSWindow>>{presenterWindow});

    // Nothing to present, or the receiver itself: refused.
    auto loose = std::make_shared<NSViewController>();
    // Refusal is reported by a null window, in both modes when a controller is asked to present
    // itself.
    EXPECT_EQ(present(loose, nullptr, PresentationMode::modal), nullptr);
    EXPECT_EQ(present(loose, loose, PresentationMode::modal), nullptr);
    EXPECT_EQ(present(loose, loose, PresentationMode::independentWindow), nullptr);
}

}  // namespace view_utilities_tests
