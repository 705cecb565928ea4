// Presses, outlines, the keyboard and user resizes in a real window under the display
// (Xvfb in CI): xdotool presses, holds and types through the X server while
// the main loop turns, so GTK's own click timing applies. Screenshots go to
// the build folder.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Menu.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Picker.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/Toggle.h"

namespace nvk::ui::gtk_pointer_and_key_tests {

using nvk::test::pointAt;
using nvk::test::xdotool;

// Opens real GtkHost windows, feeds them X events through xdotool and checks what the view graph
// and the GTK widgets make of them: clicks, hits through an overlay, focus order and window size.
// Each test starts from showWindow, which gives null unless a frame is drawn and the drawing area
// mapped before the timeout, so tests assert the host before using it. The window acts on events
// as the main loop turns, so effects are awaited with runMainLoopUntil and then checked on their
// own. Views are found by accessibility identifier, in the drawing area's coordinates.
std::shared_ptr<GtkHost> showWindow(View content, LayoutDirection direction = LayoutDirection::leftToRight) {
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    options.layoutDirection = direction;
    auto host = GtkHost::make(std::move(content), options);
    host->show(true);
    if (!runMainLoopUntil([&] { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }, 20))
        return nullptr;
    return host;
}

// Returns the first element with this identifier, or nullopt when there is none. It reads the
// graph afresh on each call, so a frame taken before a resize goes stale and has to be asked for
// again.
std::optional<Rect> frameOf(GtkHost& host, const std::string& identifier) {
    for (const auto& e : host.graph().accessibilityElements())
        if (e.identifier == identifier) return e.frame;
    return std::nullopt;
}

// The name is given without its extension. Tests that loop over cases vary it, so each case keeps
// a picture of its own.
void screenshot(GtkHost& host, const std::string& name) {
    host.saveScreenshot((std::filesystem::path(NVK_SCREENSHOT_DIR) / (name + ".png")).string());
}

// Crosses a short and a long hold with a release inside and outside the button. The expected
// counts 1, 1, 0, 0 say that only the place of the release decides, not the time held.
TEST(GtkPointerAndKeyTests, APressClicksWhenReleasedInsideHoweverLongItIsHeld) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    MainExecutorGLibSource::install();
    struct Case {
        const char* what;
        const char* hold;  // seconds, past GTK's double-click time for "1"
        bool releaseInside;
        int clicks;
    };
    for (const Case& c : {Case{"quick", "0.05", true, 1}, Case{"held 1 s", "1", true, 1},
                          Case{"held, released outside", "1", false, 0}, Case{"quick, released outside", "0.05", false, 0}}) {
        // A new counter for each case, shared because the button's closure keeps its own reference
        // to it.
        auto clicks = std::make_shared<int>(0);
        auto host = showWindow(VStack({.spacing = 40},
                                      {Button(Text("Press and hold") | frame(200, 60), [clicks] { ++*clicks; }) |
                                           accessibilityIdentifier("button"),
                                       Color::clear | frame(200, 60) | accessibilityIdentifier("outside")}) |
                               padding(20));
        ASSERT_TRUE(host) << c.what;
        const Point inside = frameOf(*host, "button")->center();
        // Only x comes from the "outside" view. The y of 200 is well below the button, whose
        // 60-point label under 20 points of padding ends near 80.
        const Point release = c.releaseInside ? inside : Point{frameOf(*host, "outside")->center().x, 200};
        // pointAt takes a point of the drawing area, but the raw mousemove in its extra arguments
        // needs X window coordinates, so the release point is converted here.
        const Point r = nvk::test::inXWindow(host->drawingArea(), release);
        // Press, hold, move and release go to xdotool as one command, so the length of the hold is
        // set by xdotool's own sleep and not by how fast the test runs.
        ASSERT_TRUE(pointAt(host->drawingArea(), inside,
                            {"mousedown", "1", "sleep", c.hold, "mousemove", "--window",
                             nvk::test::xWindowOf(host->drawingArea()), std::to_string(int(r.x)), std::to_string(int(r.y)),
                             "mouseup", "1"}));
        // A click the window reads late (a busy machine) is still a click;
        // where none is due, a short settle lets a wrong one show.
        runMainLoopUntil([&] { return *clicks > 0; }, c.clicks > 0 ? 10 : 0.2);
        EXPECT_EQ(*clicks, c.clicks) << c.what;
        host->close();
    }
}

// The outline is the upper layer and its frame encloses the whole toggle. Hit testing has to go by
// the stroked line: if the overlay's full frame took hits, the first click would never reach the
// checkbox.
TEST(GtkPointerAndKeyTests, AnOutlineDrawnOverACheckboxLetsItsClicksThrough) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    MainExecutorGLibSource::install();
    auto on = std::make_shared<bool>(false);
    Binding<bool> binding([on] { return *on; }, [on](bool v) { *on = v; });
    auto host = showWindow(Toggle("Remember me", binding) | accessibilityIdentifier("toggle") | padding(12) |
                           overlay(RoundedRectangle(8).stroke(Color::accentColor, 2)) | padding(20));
    ASSERT_TRUE(host);
    const Rect toggle = *frameOf(*host, "toggle");
    // Seven points in from the toggle's left edge at mid height, far from the outline, which runs
    // 12 points outside that edge.
    ASSERT_TRUE(pointAt(host->drawingArea(), {toggle.minX() + 7, toggle.center().y}, {"click", "1"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return *on; }, 5));
    // The outline itself still takes what lands on its line.
    ASSERT_TRUE(pointAt(host->drawingArea(), {toggle.minX() - 12 + 1, toggle.center().y}, {"click", "1"}));
    runMainLoopUntil([&] { return *on; }, 10);
    EXPECT_TRUE(*on);
    screenshot(*host, "outlined-checkbox");
    host->close();
}

// Gives the keyboard test one control of each kind. Buttons report by appending their name to the
// log, while the toggle reports through its accessibility value, which body derives from the state
// each time it runs. "Skipped" sits in the first row but is taken out of the focus order, so it
// should neither be visited nor logged.
struct Controls {
    std::shared_ptr<std::vector<std::string>> log;
    View body(ViewContext& ctx) const {
        auto remember = ctx.state(false);
        auto choice = ctx.state(0);
        auto out = log;
        // Builds a button action: note("one") gives a closure that appends "one". It captures the
        // log pointer and not this, so the action does not depend on the Controls value staying
        // alive.
        auto note = [out](std::string s) { return [out, s] { out->push_back(s); }; };
        return VStack({.alignment = HorizontalAlignment::leading, .spacing = 12},
                      {HStack({.spacing = 12}, {Button("One", note("one")) | accessibilityIdentifier("one"),
                                                Button("Two", note("two")) | accessibilityIdentifier("two"),
                                                Button("Skipped", note("skipped")) | focusable(false)}),
                       Toggle("Remember", remember.binding()) | accessibilityIdentifier("toggle") |
                           accessibilityValue(remember.get() ? "on" : "off"),
                       Picker("Size", choice.binding(), {{"S", 0}, {"L", 1}}) | pickerStyle(PickerStyle::segmented),
                       Button("Cancel", note("cancel"), ButtonRole::cancel) | accessibilityIdentifier("cancel")}) |
               padding(20);
    }
};

// Runs the same key sequence in both layout directions. The order of the stops must be the same in
// each; only the side a row starts from changes.
TEST(GtkPointerAndKeyTests, TabWalksTheControlsInReadingOrderAndSpaceOrEscapeAct) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    MainExecutorGLibSource::install();
    for (auto direction : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        const bool rtl = direction == LayoutDirection::rightToLeft;
        auto log = std::make_shared<std::vector<std::string>>();
        auto host = showWindow(Controls{log}, direction);
        ASSERT_TRUE(host);
        gtk_widget_grab_focus(host->drawingArea());
        // The point (2, 2) lies in the 20-point padding, so the pointer rests on no control while
        // the keys are tested.
        ASSERT_TRUE(pointAt(host->drawingArea(), {2, 2}));
        // One, Two, the toggle, two segments, Cancel; then round again.
        std::vector<Rect> visited;
        // Six stops and a seventh Tab that must wrap, so visited[6] has to equal visited[0].
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(xdotool({"key", "Tab"}));
            // The condition is never true, so the loop turns for the whole interval and the Tab is
            // handled before the focused frame is read.
            runMainLoopUntil([] { return false; }, 0.05);
            auto f = host->graph().focusedFrame();
            ASSERT_TRUE(f) << i;
            visited.push_back(*f);
        }
        ASSERT_TRUE(host->graph().showsFocusRing());
        EXPECT_EQ(visited[0], *frameOf(*host, "one"));
        EXPECT_EQ(visited[1], *frameOf(*host, "two"));
        EXPECT_EQ(visited[5], *frameOf(*host, "cancel"));
        EXPECT_EQ(visited[6], visited[0]);
        // Reading order: rows top to bottom, each from its leading side.
        for (std::size_t i = 1; i < 6; ++i) {
            // A stop may follow another by starting at or below its bottom edge, or by lying past
            // it in the reading direction. If One spans 200 to 260 from right to left, Two must
            // end at 200 or less; from left to right it must start at 260 or more.
            const bool nextRow = visited[i].minY() >= visited[i - 1].maxY();
            const bool along = rtl ? visited[i].maxX() <= visited[i - 1].minX() : visited[i].minX() >= visited[i - 1].maxX();
            EXPECT_TRUE(nextRow || along) << i;
        }
        // Shift-Tab goes back (to Cancel); Space presses the focused button
        // and flips the focused toggle; Escape runs the cancel button.
        ASSERT_TRUE(xdotool({"key", "shift+Tab", "space", "Tab", "Tab", "Tab"}));
        runMainLoopUntil([&] { return host->graph().focusedFrame() == frameOf(*host, "toggle"); }, 10);
        EXPECT_EQ(*frameOf(*host, "toggle"), *host->graph().focusedFrame());
        screenshot(*host, rtl ? "focus-ring-rtl" : "focus-ring");
        ASSERT_TRUE(xdotool({"key", "space", "key", "Escape"}));
        // Space comes before Escape, so once Escape has logged the second "cancel" the toggle has
        // had its key press too. Flipping the toggle logs nothing, which leaves exactly two
        // entries.
        runMainLoopUntil([&] { return log->size() >= 2; }, 10);
        EXPECT_EQ(*log, (std::vector<std::string>{"cancel", "cancel"}));
        bool toggled = false;
        for (const auto& e : host->graph().accessibilityElements())
            if (e.identifier == "toggle") toggled = e.value == "on";
        EXPECT_TRUE(toggled);
        host->close();
    }
}

TEST(GtkPointerAndKeyTests, AContentSizedWindowResizesWhereItsContentCanAndTheContentFollows) {
    if (!nvk::test::xdotoolAvailable()) GTEST_SKIP() << "no X display or no xdotool";
    // Made before windowManagerRuns is asked and kept until the test ends. Under X a fixed window
    // size is a hint that the window manager enforces, so the "fixed" case means little without
    // one.
    nvk::test::ScopedWindowManager wm;
    if (!nvk::test::windowManagerRuns()) GTEST_SKIP() << "no window manager";
    MainExecutorGLibSource::install();
    struct Case {
        const char* what;
        View content;
        bool resizable;
    };
    // A marker at the content's bottom-trailing corner shows where the
    // content ends.
    auto corner = [](View v) {
        return std::move(v) | overlay(Color::blue | frame(10, 10) | accessibilityIdentifier("corner"), Alignment::bottomTrailing);
    };
    // Both contents open at 300 by 180, so one opening check serves both; they differ only in
    // whether the frame may stretch.
    const std::vector<Case> cases{
        {"flexible", corner(Color::green | frame(FlexibleFrame{.minWidth = 200, .idealWidth = 300, .maxWidth = kInfinity,
                                                                .minHeight = 120, .idealHeight = 180, .maxHeight = kInfinity})),
         true},
        {"fixed", corner(Color::green | frame(300, 180)), false},
    };
    for (const auto& c : cases) {
        auto host = showWindow(c.content);
        ASSERT_TRUE(host) << c.what;
        EXPECT_EQ(gtk_widget_get_width(host->drawingArea()), 300) << c.what << ": opens at the ideal size";
        EXPECT_EQ(gtk_widget_get_height(host->drawingArea()), 180) << c.what;
        // Resizable from its first frame on, told to the window manager
        // with the next one.
        runMainLoopUntil(
            [&] {
                return static_cast<bool>(gtk_window_get_resizable(host->window())) == c.resizable &&
                       (!c.resizable || host->framesDrawn() > 1);
            },
            5);
        // The wait above discards its result, so this check is what reports a timeout.
        EXPECT_EQ(static_cast<bool>(gtk_window_get_resizable(host->window())), c.resizable) << c.what;
        // First larger, then smaller than the opening size. Both stay above the flexible content's
        // minimum of 200 by 120, so it can reach each of them.
        for (auto [w, h] : {std::pair{520, 360}, std::pair{240, 140}}) {
            // xdotool's windowsize works in device pixels, so the sizes in widget units are
            // converted first.
            ASSERT_TRUE(xdotool({"windowsize", nvk::test::xWindowOf(host->drawingArea()),
                                 nvk::test::devicePixels(host->drawingArea(), w),
                                 nvk::test::devicePixels(host->drawingArea(), h)}));
            if (c.resizable) {
                // Waits for the widget to come within 2 units of the request and for the graph to
                // have the widget's exact size. Without the second condition the marker could be
                // read from the layout before the resize.
                runMainLoopUntil(
                    [&] {
                        return std::abs(gtk_widget_get_width(host->drawingArea()) - w) <= 2 &&
                               std::abs(gtk_widget_get_height(host->drawingArea()) - h) <= 2 &&
                               host->graph().size() == Size{static_cast<double>(gtk_widget_get_width(host->drawingArea())),
                                                            static_cast<double>(gtk_widget_get_height(host->drawingArea()))};
                    },
                    10);
            } else {
                // No change is due here, so there is nothing to wait for; the pause gives a wrong
                // resize time to show.
                runMainLoopUntil([] { return false; }, 0.5);
            }
            const int width = gtk_widget_get_width(host->drawingArea());
            const int height = gtk_widget_get_height(host->drawingArea());
            if (c.resizable) {
                EXPECT_NEAR(width, w, 2) << c.what;
                EXPECT_NEAR(height, h, 2) << c.what;
            } else {
                EXPECT_EQ(width, 300) << c.what;
                EXPECT_EQ(height, 180) << c.what;
            }
            auto marker = frameOf(*host, "corner");
            ASSERT_TRUE(marker) << c.what;
            // Compared with the size the widget really got, not the one requested: at a width of
            // 519 the marker must end between 518 and 520.
            EXPECT_NEAR(marker->maxX(), width, 1) << c.what << " " << w;
            EXPECT_NEAR(marker->maxY(), height, 1) << c.what << " " << h;
        }
        // Taken after the loop, so the flexible case is pictured at its last size, 240 by 140.
        screenshot(*host, std::string("resized-") + c.what);
        host->close();
    }
}

}  // namespace nvk::ui::gtk_pointer_and_key_tests
