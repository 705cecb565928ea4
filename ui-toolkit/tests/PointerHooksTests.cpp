/*
 * Drives click handlers, press detection, scroll-wheel pass-through, a window-dragging region and
 * a hosted attachment view with simulated pointer input. A simulated press has two halves: the
 * click count and modifier flags travel in the application's current event, the position in the
 * call to the host, and the first has to be in place before the second is sent. Results come back
 * through shared logs and counters that the handlers capture, since the views themselves are
 * copied into the host. The window tests add a fixture with a fixed screen and a backend that
 * counts drags, and hand the window to the region through the environment.
 */
#include <gtest/gtest.h>

#include "nvk/IgnoreInteractions.h"
#include "nvk/NSApplication.h"
#include "nvk/NSScreen.h"
#include "nvk/NSWindow.h"
#include "nvk/PlatformAgnosticHostedAttachmentView.h"
#include "nvk/TitleBarDoubleClickSetting.h"
#include "nvk/View+OnClick.h"
#include "nvk/View+ReadFrame.h"
#include "nvk/WindowInteractionView.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/HostingWindow.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/State.h"
#include "nvk/ui/Text.h"

#include <memory>
#include <string>
#include <vector>

namespace nvk {
namespace pointer_hooks_tests {

using Log = std::shared_ptr<std::vector<std::string>>;

// What the host reports as the event being handled.
void current(NSEventType type, int clickCount = 1, std::uint64_t flags = 0) {
    // The event is shared by the whole application and stays current until the next call. Its
    // location is left at the origin, because the position comes from the host.
    NSApplication::shared()->setCurrentEvent(NSEvent::mouseEvent(type, {}, NSEventModifierFlags{flags}, clickCount));
}

// The event is set first because handlers run inside pointerDown; the other way round they would
// read the click count and flags of the previous event.
void press(ui::HeadlessHost& host, ui::Point p, int clickCount = 1, std::uint64_t flags = 0) {
    current(NSEventType::leftMouseDown, clickCount, flags);
    host.pointerDown(p);
}
// The count and flags have to be passed again here: a release after press(host, p, 2) that leaves
// them out would report one click.
void release(ui::HeadlessHost& host, ui::Point p, int clickCount = 1, std::uint64_t flags = 0) {
    current(NSEventType::leftMouseUp, clickCount, flags);
    host.pointerUp(p);
}

// Writes one line per event: the label, the click count and the button number. The release of a
// double click with the left button reads "left up 2 b0".
ClickHandler logging(Log log, std::string what) {
    return [log, what](const NSEvent& e) {
        log->push_back(what + " " + std::to_string(e.clickCount()) + " b" + std::to_string(e.buttonNumber()));
    };
}

struct ClickProbe {
    Log log;
    // Becomes part of the left down label, so the log tells which version of the view supplied the
    // handler that ran.
    int generation = 0;
    ui::View body(ui::ViewContext&) const {
        // The handlers are given by position: down then up for left, right and middle. Swapping
        // two would still compile, and only the labels in the log would give it away.
        ClickHandlers h{logging(log, "left down #" + std::to_string(generation)), logging(log, "left up"),
                        logging(log, "right down"), logging(log, "right up"),
                        logging(log, "middle down"), logging(log, "middle up")};
        return ui::Rectangle().fill(ui::Color::rgb(0, 1, 0)) | ui::frame(100, 100) | onClick(h);
    }
};

TEST(ClickHookTests, EachButtonReachesItsHandlersWithTheEventAndOnlyButtonTwoIsMiddle) {
    auto log = std::make_shared<std::vector<std::string>>();
    ui::HeadlessHost host(ClickProbe{log}, {.size = {100, 100}});
    const ui::Point p{50, 50};
    press(host, p, 2);
    release(host, p, 2);
    // Stays current for the six otherButton calls that follow and brings the click count back to 1
    // after the double click. The button number in the log follows the argument of each call
    // instead: b1 for right and b2 for middle, although the current event is a right one
    // throughout.
    current(NSEventType::rightMouseDown);
    host.graph().otherButton(p, 1, true);
    host.graph().otherButton(p, 1, false);
    host.graph().otherButton(p, 2, true);
    host.graph().otherButton(p, 2, false);
    // The fourth button is nobody's here.
    host.graph().otherButton(p, 3, true);
    host.graph().otherButton(p, 3, false);
    // Replaces the view in the same host. The next press has to log "#1"; "#0" would mean that the
    // handlers of the first build had been kept.
    host.graph().setRoot(ClickProbe{log, 1});
    host.update();
    press(host, p);
    EXPECT_EQ(*log, (std::vector<std::string>{"left down #0 2 b0", "left up 2 b0", "right down 1 b1", "right up 1 b1",
                                              "middle down 1 b2", "middle up 1 b2", "left down #1 1 b0"}));
    // Ends the press that is still down. It comes after the check, so the expected log stops at
    // the last press.
    release(host, p);
}

// Records what reaches the end of a view's responder chain.
class ChainRecorder final : public NSResponder {
public:
    // The overrides note the event and do not call the base class, so nothing travels further
    // along the chain.
    std::vector<std::string> seen;
    void mouseDown(const NSEvent&) override { seen.push_back("mouseDown"); }
    void mouseUp(const NSEvent&) override { seen.push_back("mouseUp"); }
    void rightMouseDown(const NSEvent&) override { seen.push_back("rightMouseDown"); }
    void rightMouseUp(const NSEvent&) override { seen.push_back("rightMouseUp"); }
    void otherMouseDown(const NSEvent&) override { seen.push_back("otherMouseDown"); }
    void otherMouseUp(const NSEvent&) override { seen.push_back("otherMouseUp"); }
};

// Calls the view directly, without a host, and tells apart what its handlers take from what it
// passes on to the next responder.
TEST(ClickHookTests, UnhandledRightClicksGoToTheLeftButtonMethodsAndOtherButtonsToTheSuperclass) {
    auto log = std::make_shared<std::vector<std::string>>();
    // Only left down and middle down have handlers; the empty ones are what sends the other events
    // down the chain.
    auto view = std::make_shared<ClickableView>(ClickHandlers{logging(log, "left down"), {}, {}, {}, logging(log, "middle down"), {}});
    auto recorder = std::make_shared<ChainRecorder>();
    view->setNextResponder(recorder);
    // mouseEvent takes no button number, so it is set afterwards. This also allows an "other"
    // event with button 3, which is not the middle one.
    auto event = [](NSEventType type, int button) {
        auto e = NSEvent::mouseEvent(type, {}, {});
        e.setButtonNumber(button);
        return e;
    };
    // Without a right handler the press arrives at the recorder as mouseDown, not as
    // rightMouseDown. The view's own left handler does not run on the way, as the log has no "left
    // down".
    view->dispatch(event(NSEventType::rightMouseDown, 1));
    view->dispatch(event(NSEventType::rightMouseUp, 1));
    view->dispatch(event(NSEventType::otherMouseDown, 3));
    // The middle button without an up handler goes on just like button 3 does. The middle press
    // after it has a handler and is kept, which is why the recorder sees one otherMouseDown and
    // not two.
    view->dispatch(event(NSEventType::otherMouseUp, 2));
    view->dispatch(event(NSEventType::otherMouseDown, 2));
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"mouseDown", "mouseUp", "otherMouseDown", "otherMouseUp"}));
    EXPECT_EQ(*log, (std::vector<std::string>{"middle down 1 b2"}));
}

// The press is held for four seconds in all, dragged far outside the 200 by 200 view and released
// there, and still counts once. The click afterwards shows that a release outside leaves the hook
// ready for the next press.
TEST(PressDownTests, OncePerPressHoweverLongOrFarItGoes) {
    int downs = 0;
    ui::HeadlessHost host(ui::Rectangle().fill(ui::Color::rgb(0, 0, 1)) | ui::frame(200, 200) | onPressDown([&] { ++downs; }),
                          {.size = {200, 200}});
    host.pointerDown({20, 20});
    host.advance(3);
    host.pointerMoved({190, 190});
    host.advance(1);
    host.pointerMoved({-500, 400});
    host.pointerUp({-500, 400});
    host.update();
    EXPECT_EQ(downs, 1);
    host.click(ui::Point{100, 100});
    host.update();
    EXPECT_EQ(downs, 2);
}

// MARK: - Scroll-wheel pass-through

struct ScrollProbe {
    std::shared_ptr<double> outerY;
    std::shared_ptr<double> innerY;
    std::shared_ptr<int> taps;
    // The kinds of interaction the region withholds from its content, as a set of bits.
    ViewInteractions ignored;
    bool enclosed = true;
    ui::View body(ui::ViewContext&) const {
        auto outer = outerY, inner = innerY;
        auto count = taps;
        // A nested scroll view with a button over part of it.
        auto offsetY = [](const ui::ScrollGeometry& g) { return g.contentOffset.y; };
        // 600 points of content in a 200 point scroll view leave 400 to scroll. A step of 50
        // therefore has room, and an inner view that stays put did not receive the step.
        auto innerContent = ui::Rectangle().fill(ui::Color::rgb(1, 0, 0)) | ui::frame(200, 600);
        // The pass-through wraps the whole stack, scroll view and button alike. That is how the
        // test can show that wheel steps are withheld while clicks on the button still arrive.
        auto region = ui::ZStack({ui::ScrollView(innerContent) | ui::onScrollGeometryChange(offsetY, [inner](double, double y) { *inner = y; }) |
                                      ui::frame(200, 200),
                                  ui::Button("Tap", [count] { ++*count; }) | ui::frame(80, 40) | ui::accessibilityIdentifier("tap")}) |
                      ignoreInteractions(ignored);
        // The page is 200 + 600 = 800 points tall in a 300 point window, so the outer view has
        // room for the step as well.
        auto page = ui::VStack({.spacing = 0}, {region, ui::Rectangle().fill(ui::Color::rgb(0, 0, 1)) | ui::frame(200, 600)});
        // Without the enclosing scroll view the same region stands alone, and a step it takes has
        // nowhere to go.
        return ui::If(enclosed,
                      ui::ScrollView(page) | ui::onScrollGeometryChange(offsetY, [outer](double, double y) { *outer = y; }) |
                          ui::frame(200, 300),
                      region);
    }
};

struct ScrollCase {
    const char* what;
    ViewInteractions ignored;
    bool enclosed;
    bool outerMoves;
    bool innerMoves;
};

// Each row sends one wheel step over the region and looks at which of the two scroll views moved.
// In the last row neither does: a step that is taken does not fall back to the inner view when no
// outer one exists.
TEST(InteractionPassthroughTests, OnlyScrollWheelStepsAreTakenAndGoToTheEnclosingScrollView) {
    const std::vector<ScrollCase> table{
        {"scroll wheel taken", {ViewInteractions::scrollWheel}, true, true, false},
        {"nothing taken", {}, true, false, true},
        {"other bits only", {2}, true, false, true},
        {"taken, no enclosing scroll view: dropped", {ViewInteractions::scrollWheel}, false, false, false},
    };
    for (const auto& c : table) {
        auto outer = std::make_shared<double>(0), inner = std::make_shared<double>(0);
        auto taps = std::make_shared<int>(0);
        ui::HeadlessHost host(ScrollProbe{outer, inner, taps, c.ignored, c.enclosed}, {.size = {200, 300}});
        // The geometry callbacks may already have run while the host was built, so movement is
        // judged against these values and not against 0.
        const double outerBefore = *outer, innerBefore = *inner;
        host.scroll({100, 30}, 0, 50);
        host.update();
        EXPECT_EQ(*outer != outerBefore, c.outerMoves) << c.what;
        EXPECT_EQ(*inner != innerBefore, c.innerMoves) << c.what;
        // Clicks pass through to the content in every case.
        current(NSEventType::leftMouseDown);
        // Clicked by identifier, not by position, as the page has scrolled by now in the first
        // row.
        host.click("tap");
        host.update();
        EXPECT_EQ(*taps, 1) << c.what;
    }
}

// MARK: - Window interaction region

class RecordingBackend final : public WindowBackend {
public:
    // Counts the requests to start a window drag. The other calls do nothing; whether the window
    // is miniaturized or zoomed is read from the window itself.
    int drags = 0;
    void show(bool) override {}
    void hide() override {}
    void close() override {}
    void setTitle(const std::string&) override {}
    void setTitlebarHidden(bool) override {}
    void setResizability(WindowResizability) override {}
    void beginWindowDrag() override { ++drags; }
};

struct OneScreen final : NSScreen::Source {
    std::shared_ptr<NSScreen> screen;
    std::vector<std::shared_ptr<NSScreen>> screens() override { return {screen}; }
};

class WindowInteractionTests : public ::testing::Test {
protected:
    // The window is created with the fixture, before this runs, but gets its frame only once the
    // screen source is in place. Its 300 by 200 frame is well below the 1200 by 800 screen, which
    // leaves a zoom something to change.
    void SetUp() override {
        NSScreen::Properties screen;
        screen.frame = screen.visibleFrame = {0, 0, 1200, 800};
        auto source = std::make_shared<OneScreen>();
        source->screen = NSScreen::make(screen);
        NSScreen::setSource(source);
        window->setFrame({100, 100, 300, 200}, false);
        window->setBackend(backend);
        window->makeKeyAndOrderFront();
        // Reads the member at each call, so a test changes the user's setting by assigning to it,
        // even with a host already built.
        TitleBarDoubleClickSetting::setReader([this] { return setting; });
    }
    // The reader and the screen source are global and the reader captures this fixture, so both
    // are taken out before the fixture is destroyed.
    void TearDown() override {
        TitleBarDoubleClickSetting::setReader(nullptr);
        window->close();
        NSScreen::setSource(nullptr);
    }
    // Builds the region as the whole content of a 200 by 100 host. The window can only be put into
    // the environment once the graph exists, so an update follows to let the region see it before
    // any press.
    std::unique_ptr<ui::HeadlessHost> host(WindowInteractionViewRepresentable options) {
        auto h = std::make_unique<ui::HeadlessHost>(windowInteractionRegion(std::move(options)) | ui::frame(200, 100),
                                                    ui::HeadlessHost::Options{.size = {200, 100}});
        h->graph().setEnvironment(h->graph().environment().with<ui::HostingWindowKey>(window));
        h->update();
        return h;
    }
    std::shared_ptr<NSWindow> window = NSWindow::make();
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    // Empty stands for a user who has made no choice.
    std::optional<std::string> setting;
    int clicks = 0, secondary = 0;
};

// A click action changes when dragging begins. Without one the press itself starts the drag; with
// one the press could still become a click, so the drag waits until the pointer has gone more than
// 3 points.
TEST_F(WindowInteractionTests, WithAClickActionADragStartsOnlyPastThreePoints) {
    struct Case {
        const char* what;
        bool hasClickAction;
        double travel;
        std::uint64_t flags;
        int drags, clicks, secondary;
    };
    // A control press runs the secondary action at once, and with a click action the rest of the
    // gesture goes on as usual: released still it also clicks, moved 5 points it also drags.
    // Without a click action it takes the place of the immediate drag.
    const std::vector<Case> table{
        {"no click action: drag at the press", false, 0, 0, 1, 0, 0},
        {"still", true, 0, 0, 0, 1, 0},
        {"exactly 3 points is a click", true, 3, 0, 0, 1, 0},
        {"4 points drags", true, 4, 0, 1, 0, 0},
        {"control-click, released still", true, 0, NSEventModifierFlags::control, 0, 1, 1},
        {"control-click, moved away", true, 5, NSEventModifierFlags::control, 1, 0, 1},
        {"control-click without click action: no drag", false, 0, NSEventModifierFlags::control, 0, 0, 1},
    };
    for (const auto& c : table) {
        // One window and one backend serve the whole table, so the counts start again for each
        // row.
        backend->drags = clicks = secondary = 0;
        WindowInteractionViewRepresentable options;
        if (c.hasClickAction) options.clickAction = [this] { ++clicks; };
        options.secondaryClickAction = [this] { ++secondary; };
        auto h = host(options);
        press(*h, {50, 50}, 1, c.flags);
        // The host's move does not touch the current event, so it is changed here, with the row's
        // flags kept. Rows without travel send the move too, which shows that a move of 0 points
        // starts nothing.
        current(NSEventType::leftMouseDragged, 1, c.flags);
        h->pointerMoved({50 + c.travel, 50});
        release(*h, {50 + c.travel, 50}, 1, c.flags);
        EXPECT_EQ(backend->drags, c.drags) << c.what;
        EXPECT_EQ(clicks, c.clicks) << c.what;
        EXPECT_EQ(secondary, c.secondary) << c.what;
    }
}

// Only a count of exactly 2 acts, and only for the exact spellings "Minimize" and "Maximize".
// Command and shift suppress the action when the option asks for it; option does not.
TEST_F(WindowInteractionTests, DoubleClicksPerformTheUsersTitleBarAction) {
    struct Case {
        const char* what;
        std::optional<std::string> setting;
        int clickCount;
        std::uint64_t flags;
        bool ignoresCommandOrShift;
        bool minimised;
        bool zoomed;
    };
    using F = NSEventModifierFlags;
    const std::vector<Case> table{
        {"minimize", "Minimize", 2, 0, false, true, false},
        {"maximize", "Maximize", 2, 0, false, false, true},
        {"no setting", std::nullopt, 2, 0, false, false, false},
        {"fill, not offered", "Fill", 2, 0, false, false, false},
        {"case matters", "minimize", 2, 0, false, false, false},
        {"command ignored", "Minimize", 2, F::command, true, false, false},
        {"shift ignored", "Minimize", 2, F::shift, true, false, false},
        {"option still acts", "Minimize", 2, F::option, true, true, false},
        {"command acts when not ignored", "Minimize", 2, F::command, false, true, false},
        {"triple click", "Minimize", 3, 0, false, false, false},
    };
    for (const auto& c : table) {
        // Undoes what the previous row did. zoom() toggles, so it may be called only while the
        // window is zoomed; otherwise it would zoom it.
        window->deminiaturize();
        if (window->isZoomed()) window->zoom();
        setting = c.setting;
        WindowInteractionViewRepresentable options;
        options.ignoresDoubleClickWithCommandOrShiftModifiers = c.ignoresCommandOrShift;
        auto h = host(options);
        // A single press carrying the count stands for the whole series; the first click of the
        // pair is not sent.
        press(*h, {50, 50}, c.clickCount, c.flags);
        release(*h, {50, 50}, c.clickCount, c.flags);
        EXPECT_EQ(window->isMiniaturized(), c.minimised) << c.what;
        EXPECT_EQ(window->isZoomed(), c.zoomed) << c.what;
    }
}

// Known desktop actions are translated into the platform's spelling, and one without a
// counterpart, such as "toggle-shade", comes back unchanged. Asking for a schema that is not
// installed gives no value instead of ending the process.
TEST(TitleBarDoubleClickSettingTests, DesktopChoicesReadAsThePlatformsValues) {
    EXPECT_EQ(TitleBarDoubleClickSetting::platformValue("toggle-maximize"), "Maximize");
    EXPECT_EQ(TitleBarDoubleClickSetting::platformValue("minimize"), "Minimize");
    EXPECT_EQ(TitleBarDoubleClickSetting::platformValue("toggle-shade"), "toggle-shade");
    EXPECT_EQ(TitleBarDoubleClickSetting::desktopAction("org.example.no-such-schema"), std::nullopt);
}

// MARK: - Hosted attachment view

TEST(HostedAttachmentViewTests, MeasuresOnceAndInvalidatesOnlyOnChangeUnlessTheContentIsSet) {
    auto view = PlatformAgnosticHostedAttachmentView::make(ui::Text("Hello") | ui::frame(80, 20));
    EXPECT_EQ(view->intrinsicContentSize(), (ui::Size{80, 20}));
    // The result is dropped on purpose: what counts is that the second request leaves the
    // measurement count at 1.
    view->intrinsicContentSize();
    EXPECT_EQ(view->measurementCount(), 1u);
    view->setFrame({0, 0, 80, 20});
    view->layout();
    EXPECT_EQ(view->invalidationCount(), 0u) << "same size: no invalidation";
    // Setting the content on the view invalidates even though the size is 80 by 20 as before.
    view->setRootView(ui::Text("Hello") | ui::frame(80, 20));
    EXPECT_EQ(view->invalidationCount(), 1u) << "set: always";
    // Goes round the view's own setter, so the view learns of the new content only at layout. The
    // first layout finds 120 in place of 80 and invalidates; the second finds no further change.
    view->hostingController()->setRootView(ui::Text("Wide") | ui::frame(120, 20));
    view->layout();
    view->layout();
    EXPECT_EQ(view->invalidationCount(), 2u) << "changed once";
    EXPECT_EQ(view->intrinsicContentSize(), (ui::Size{120, 20}));
    view->resetCursorRects();
    // The arrow, although the point lies over text.
    EXPECT_EQ(view->cursorAtPoint({10, 10}), NSCursor::arrow());
}

}  // namespace pointer_hooks_tests
}  // namespace nvk
