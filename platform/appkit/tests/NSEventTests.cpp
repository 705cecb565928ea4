/*
 * Checks how GDK input becomes platform events and how a window reports what happens to it. The
 * first tests are tables over pure conversions of modifier masks, key values and button numbers.
 * The later ones build an application on a notification center of their own, so that they see only
 * their own notifications, and drive a window directly instead of through a display. The screen
 * source is shared by the whole process, so the test that replaces it must put it back.
 */
#include "nvk/NSApplication.h"
#include "nvk/NSEvent.h"
#include "nvk/NSView.h"
#include "nvk/NSWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nvk;

namespace ns_event_tests {

using F = NSEventModifierFlags;
using G = NSEvent::GdkModifier;

// Bits are translated one by one, so combined masks give combined flags, and bits with no
// counterpart, such as hyper and meta, vanish instead of passing through.
TEST(NSEventTests, GdkModifiersMapToThePlatformBits) {
    struct Row {
        unsigned gdk;
        std::uint64_t flags;
    };
    const Row rows[] = {
        {G::control, F::command},  // Control carries Command
        {G::alt, F::option},
        {G::super, F::control},  // Super gives the platform Control (secondary click)
        {G::shift, F::shift},
        {G::lock, F::capsLock},
        {G::control | G::shift, F::command | F::shift},
        {G::hyper | G::meta, 0},
        {0, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(NSEvent::modifierFlagsFromGdk(row.gdk).rawValue, row.flags) << row.gdk;
}

TEST(NSEventTests, KeyvalsMapToVirtualKeyCodesWithTheirImpliedFlags) {
    struct Row {
        unsigned keyval;
        // Optional because 0 is a real code, the one for the A key, and so can't stand for "no
        // key".
        std::optional<std::uint16_t> code;
        std::uint64_t implied;
    };
    // A code names a key, not a character: 'a' and 'A' share one. The third column lists the flags
    // the key brings along even when no modifier is held.
    const Row rows[] = {
        {'a', 0x00, 0},          {'A', 0x00, 0},        {'q', 0x0C, 0},          {'5', 0x17, 0},
        {' ', 0x31, 0},          {0xff0d, 0x24, 0},     {0xff1b, 0x35, 0},       {0xff08, 0x33, 0},
        {0xffff, 0x75, F::function},                    {0xff51, 0x7B, F::numericPad | F::function},
        {0xff52, 0x7E, F::numericPad | F::function},    {0xffbe, 0x7A, F::function},
        {0xffc9, 0x6F, F::function},                    {0xffe3, 0x37, 0},
        {0xffe4, 0x36, 0},       {0xffeb, 0x3B, 0},     {0xffe9, 0x3A, 0},       {0xff8d, 0x4C, F::numericPad},
        {0xfe20, 0x30, 0},          // ISO_Left_Tab, Shift-Tab's key value: the Tab key
        {0x20ac, std::nullopt, 0},  // euro sign: no key of its own
    };
    for (const auto& row : rows) {
        auto code = NSEvent::keyCodeFromGdkKeyval(row.keyval);
        EXPECT_EQ(code, row.code) << std::hex << row.keyval;
        // The euro row has no code, so there is nothing to look up flags for.
        if (code) {
            EXPECT_EQ(NSEvent::impliedFlagsForKeyCode(*code), row.implied) << std::hex << row.keyval;
        }
    }
    // Arrow keys with Command: not "Command only", as on the platform.
    auto arrow = NSEvent::keyEvent(NSEventType::keyDown, KeyCode::leftArrow, "", {F::command});
    EXPECT_FALSE(arrow.modifierFlags().isCommandOnly());
    // GDK counts buttons from 1 with the middle one second; the platform counts from 0 with the
    // right one second. So 2 and 3 trade places, while the others just drop by one, as 8 becomes
    // 7.
    EXPECT_EQ(NSEvent::buttonNumberFromGdk(1), 0);
    EXPECT_EQ(NSEvent::buttonNumberFromGdk(3), 1);
    EXPECT_EQ(NSEvent::buttonNumberFromGdk(2), 2);
    EXPECT_EQ(NSEvent::buttonNumberFromGdk(8), 7);
}

TEST(NSEventTests, MouseEventsCarryButtonClickCountAndBecomeTheCurrentEvent) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    auto window = NSWindow::make(app);
    struct Probe : NSView {
        std::shared_ptr<NSApplication> app;
        std::vector<int> seen;
        void rightMouseDown(const NSEvent& e) override {
            // Recorded while the event is being delivered, the only time at which the application
            // has a current event; it is null again once sendEvent returns.
            seen = {e.buttonNumber(), e.clickCount(), app->currentEvent() ? 1 : 0};
        }
    };
    auto probe = std::make_shared<Probe>();
    // The handler dereferences this, so it must be set before the event is sent.
    probe->app = app;
    window->setContentView(probe);
    window->sendEvent(NSEvent::mouseEvent(NSEventType::rightMouseDown, {5, 5}, {}, 2, window));
    // Right button 1, click count 2, and a current event present.
    EXPECT_EQ(probe->seen, (std::vector<int>{1, 2, 1}));
    EXPECT_FALSE(app->currentEvent());
}

TEST(NSEventTests, WindowFramesScreensFullScreenAndZoomNotify) {
    NotificationCenter center;
    auto app = NSApplication::make(center);
    NSScreen::Properties left, right;
    left.frame = left.visibleFrame = {0, 0, 1000, 800};
    right.frame = right.visibleFrame = {1000, 0, 1000, 800};
    // Makes the usable area shorter than the full frame, so that the zoom check below can tell
    // which of the two was used.
    right.visibleFrame = {1000, 0, 1000, 775};
    auto l = NSScreen::make(left), r = NSScreen::make(right);
    NSScreen::setSource(std::make_shared<FixedScreenSource>(std::vector{l, r}));
    auto window = NSWindow::make(app);
    std::vector<std::string> names;
    // With neither a name nor an object given, the observer hears everything posted to this
    // center, so the lists below also prove that nothing else was sent.
    auto token = center.addObserver(std::nullopt, nullptr, [&](const Notification& n) { names.push_back(n.name); });
    window->setFrame({100, 100, 300, 200}, false);
    EXPECT_EQ(window->screen(), l);
    window->setFrame({1100, 100, 300, 200}, false);  // moved only
    EXPECT_EQ(window->screen(), r);
    // The first call changes origin, size and screen and posts three notifications; the second
    // keeps the size, so only the move and the screen change follow.
    EXPECT_EQ(names, (std::vector<std::string>{"NSWindowDidMoveNotification", "NSWindowDidResizeNotification",
                                               "NSWindowDidChangeScreenNotification", "NSWindowDidMoveNotification",
                                               "NSWindowDidChangeScreenNotification"}));
    names.clear();
    window->toggleFullScreen();
    EXPECT_EQ(names, (std::vector<std::string>{"NSWindowWillEnterFullScreenNotification",
                                               "NSWindowDidEnterFullScreenNotification"}));
    // Leaves full screen again, so that zoom starts from the ordinary frame at 1100, 100.
    window->toggleFullScreen();
    window->zoom();
    EXPECT_TRUE(window->isZoomed());
    // Fills the visible frame, 775 high, of the screen the window is on, and the second zoom
    // restores the frame held before the first.
    EXPECT_EQ(window->frame(), (Rect{1000, 0, 1000, 775}));
    window->zoom();
    EXPECT_EQ(window->frame(), (Rect{1100, 100, 300, 200}));
    EXPECT_NE(window->standardWindowButton(NSWindowButton::zoomButton), nullptr);
    window->setStyleMask(NSWindowStyleMask::titled | NSWindowStyleMask::closable);
    EXPECT_EQ(window->standardWindowButton(NSWindowButton::zoomButton), nullptr);
    EXPECT_NE(window->standardWindowButton(NSWindowButton::closeButton), nullptr);
    // Ordering: front first, higher levels above.
    auto other = NSWindow::make(app);
    auto panel = NSWindow::make(app);
    panel->setLevel({NSWindowLevel::floating});
    panel->orderFront();
    window->orderFront();
    other->makeKeyAndOrderFront();
    // The panel was ordered front first but stays on top because of its level; within the normal
    // level the window ordered last leads.
    EXPECT_EQ(app->orderedWindows(), (std::vector<std::shared_ptr<NSWindow>>{panel, other, window}));
    other->orderOut();
    EXPECT_EQ(app->orderedWindows(), (std::vector<std::shared_ptr<NSWindow>>{panel, window}));
    // Back to the default source, or later tests in this process would see these two screens.
    NSScreen::setSource(nullptr);
}

}  // namespace ns_event_tests
