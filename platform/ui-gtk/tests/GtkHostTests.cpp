// A real GTK window under the display (Xvfb in CI): the click travels the
// host's GtkGestureClick handlers, the action runs on the main executor
// driven by the GLib loop, and GTK's own renderer produces the screenshot.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>

#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/ui/Bitmap.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::gtk_host_tests {

struct CapsuleStyle final : ButtonStyle {
    View makeBody(ViewContext&, const ButtonStyleConfiguration& c) const override {
        return c.label | foregroundStyle(Color::white) | frame(FlexibleFrame{.minWidth = 100}) | frame({.height = 32}) |
               background(Capsule(RoundedCornerStyle::continuous).fill(Color::accentColor)) |
               scaleEffect(c.isPressed ? 0.95 : 1);
    }
};

struct Clicker {
    std::shared_ptr<int> clicks;
    View body(ViewContext& ctx) const {
        auto count = ctx.state(0);
        auto out = clicks;
        return VStack({.spacing = 12}, {Text("Clicked " + std::to_string(count.get())) | accessibilityIdentifier("label"),
                                        Button("Click me",
                                               [count, out] {
                                                   count.set(count.get() + 1);
                                                   ++*out;
                                               }) |
                                            buttonStyle(CapsuleStyle{}) | accessibilityIdentifier("button")}) |
               padding(24) | frame({.width = 300});
    }
};

bool hasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// Two buttons in turn at the same place: "first" until it is clicked, then
// "second" (a Retry button whose click brings a Cancel button where it was).
struct Swapper {
    std::shared_ptr<std::vector<std::string>> clicks;
    View body(ViewContext& ctx) const {
        auto swapped = ctx.state(false);
        auto out = clicks;
        View button = swapped.get() ? Button("Second", [out] { out->push_back("second"); }) |
                                          buttonStyle(CapsuleStyle{}) | accessibilityIdentifier("second")
                                    : Button("First",
                                             [out, swapped] {
                                                 out->push_back("first");
                                                 swapped.set(true);
                                             }) |
                                          buttonStyle(CapsuleStyle{}) | accessibilityIdentifier("first");
        return VStack({.spacing = 12}, {Text("Swapper"), button}) | padding(24) | frame({.width = 300});
    }
};

// Finds a widget of the given type in the tree under root, depth first.
GtkWidget* findWidget(GtkWidget* root, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findWidget(child, type)) return found;
    }
    return nullptr;
}

GtkWidget* findButtonWithClass(GtkWidget* root, const char* cssClass) {
    if (GTK_IS_BUTTON(root) && gtk_widget_has_css_class(root, cssClass)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findButtonWithClass(child, cssClass)) return found;
    }
    return nullptr;
}

TEST(GtkHostTests, ClickThroughTheGestureRunsTheActionAndRedraws) {
    if (!hasDisplay() || !initializeGtk()) GTEST_SKIP() << "no display";
    MainExecutorGLibSource::install();

    auto clicks = std::make_shared<int>(0);
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(Clicker{clicks}, options);
    auto window = NSWindow::make();
    window->setTitle("Host test");
    window->setResizability(WindowResizability::contentSize);
    host->attach(window);
    window->makeKeyAndOrderFront();

    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));
    EXPECT_EQ(gtk_widget_get_width(host->drawingArea()), 300);
    EXPECT_STREQ(gtk_window_get_title(host->window()), "Host test");

    auto button = host->graph().element("button");
    ASSERT_TRUE(button.has_value());
    Point c = button->frame.center();
    auto frames = host->framesDrawn();
    g_signal_emit_by_name(host->clickGesture(), "pressed", 1, c.x, c.y);
    g_signal_emit_by_name(host->clickGesture(), "released", 1, c.x, c.y);
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return *clicks == 1 && host->graph().element("label")->label == "Clicked 1" && host->framesDrawn() > frames; },
        20));

    // Pressing outside the button and releasing there runs nothing.
    g_signal_emit_by_name(host->clickGesture(), "pressed", 1, 2.0, 2.0);
    g_signal_emit_by_name(host->clickGesture(), "released", 1, 2.0, 2.0);
    runMainLoopUntil([] { return MainExecutor::shared().pendingJobCount() == 0; }, 5);
    EXPECT_EQ(*clicks, 1);

    host->saveScreenshot("gtk-host-screenshot.png");
    auto shot = Bitmap::readPNG("gtk-host-screenshot.png");
    RGBA body = shot->pixelAt({button->frame.minX() + 12, button->frame.midY() - 8});
    RGBA accent = Color::accentColor.resolve(ColorScheme::light);
    EXPECT_NEAR(body.red, accent.red, 3.0 / 255);
    EXPECT_NEAR(body.green, accent.green, 3.0 / 255);
    EXPECT_NEAR(body.blue, accent.blue, 3.0 / 255);

    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

// A second click that lands before the next frame goes to what the state
// shows now, not to the button of the previous frame.
TEST(GtkHostTests, AClickBeforeTheNextFrameHitsTheCurrentLayout) {
    if (!hasDisplay() || !initializeGtk()) GTEST_SKIP() << "no display";
    MainExecutorGLibSource::install();
    auto clicks = std::make_shared<std::vector<std::string>>();
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    options.colorScheme = ColorScheme::light;
    auto host = GtkHost::make(Swapper{clicks}, options);
    auto window = NSWindow::make();
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));

    const Point c = host->graph().element("first")->frame.center();
    for (int i = 0; i < 2; ++i) {
        // Both clicks within one main-loop turn: no frame in between.
        g_signal_emit_by_name(host->clickGesture(), "pressed", 1, c.x, c.y);
        g_signal_emit_by_name(host->clickGesture(), "released", 1, c.x, c.y);
    }
    EXPECT_EQ(*clicks, (std::vector<std::string>{"first", "second"}));

    window->close();
    host.reset();
    MainExecutorGLibSource::uninstall();
}

// A hidden title bar keeps the content at the window's top edge, and the
// window its controls and a drag area over that edge; its close control
// closes the window.
TEST(GtkHostTests, AHiddenTitleBarKeepsTheControlsAndADragArea) {
    if (!hasDisplay() || !initializeGtk()) GTEST_SKIP() << "no display";
    MainExecutorGLibSource::install();
    auto clicks = std::make_shared<int>(0);
    GtkHost::Options options;
    options.fontFamily = "DejaVu Sans";
    auto host = GtkHost::make(Clicker{clicks}, options);
    auto window = NSWindow::make();
    window->setTitle("Controls");
    window->setTitlebarHidden(true);
    window->setResizability(WindowResizability::contentSize);
    host->attach(window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runMainLoopUntil([&] { return host->framesDrawn() > 0; }, 20));

    EXPECT_TRUE(gtk_window_get_decorated(host->window()));
    GtkWidget* strip = host->titlebarControls();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(GTK_IS_WINDOW_HANDLE(strip));
    EXPECT_TRUE(gtk_widget_get_visible(strip));
    GtkWidget* controls = findWidget(strip, GTK_TYPE_WINDOW_CONTROLS);
    ASSERT_NE(controls, nullptr);
    GtkWidget* close = findButtonWithClass(strip, "close");
    ASSERT_NE(close, nullptr) << "no close control";
    EXPECT_TRUE(gtk_widget_get_mapped(close));

    // Edge to edge: the content starts at the window's top-left corner, and
    // the drag strip lies over its top edge.
    const graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t origin;
    ASSERT_TRUE(gtk_widget_compute_point(host->drawingArea(), GTK_WIDGET(host->window()), &zero, &origin));
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    graphene_point_t stripOrigin;
    ASSERT_TRUE(gtk_widget_compute_point(strip, host->drawingArea(), &zero, &stripOrigin));
    EXPECT_EQ(stripOrigin.y, 0);
    EXPECT_EQ(gtk_widget_get_width(strip), gtk_widget_get_width(host->drawingArea()));
    GtkWidget* titlebar = gtk_window_get_titlebar(host->window());
    EXPECT_TRUE(!titlebar || !gtk_widget_get_visible(titlebar)) << "a title bar takes space above the content";

    gtk_widget_activate(close);
    EXPECT_TRUE(runMainLoopUntil([&] { return window->isClosed(); }, 20)) << "the close control did not close";

    host.reset();
    MainExecutorGLibSource::uninstall();
}

}  // namespace nvk::ui::gtk_host_tests
