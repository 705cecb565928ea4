// AppKit views inside a real window, driven by the X server's pointer
// (xdotool) under a window manager: pointer motion still reaches an AppKit
// view under a pass-through overlay after a wheel step, and the cursor GTK
// shows is the one the AppKit cursor rectangle under the pointer asks for
// (the arrow over a hosted attachment inside a view with the hand).

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "nvk/IgnoreInteractions.h"
#include "nvk/MainExecutor.h"
#include "nvk/NSWindow.h"
#include "nvk/PlatformAgnosticHostedAttachmentView.h"
#include "nvk/test/TestWindowManager.h"
#include "nvk/test/XInput.h"
#include "nvk/ui/GtkHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

namespace appkit_pointer_window_tests {

namespace ui = nvk::ui;
using nvk::NSView;
using ui::runMainLoopUntil;

// Shows the view it is given.
struct Hosted {
    std::shared_ptr<NSView> view;
    std::shared_ptr<NSView> makeNSView(ui::NSViewRepresentableContext<Hosted>&) const { return view; }
    void updateNSView(NSView&, ui::NSViewRepresentableContext<Hosted>&) const {}
};

class MotionCounter final : public NSView {
public:
    MotionCounter() : NSView(nvk::Rect{}) {}
    void mouseMoved(const nvk::NSEvent&) override { ++moves; }
    int moves = 0;
};

class HandView final : public NSView {
public:
    HandView() : NSView(nvk::Rect{}) {}
    void resetCursorRects() override { addCursorRect(bounds(), nvk::NSCursor::pointingHand()); }
};

struct Shown {
    std::shared_ptr<ui::GtkHost> host;
    std::shared_ptr<nvk::NSWindow> window = nvk::NSWindow::make();
    explicit Shown(ui::View content) {
        ui::GtkHost::Options options;
        options.title = "AppKit pointer";
        options.colorScheme = ui::ColorScheme::light;
        // At the area's top-left corner, whatever size the window takes.
        host = ui::GtkHost::make(std::move(content) | ui::frame(ui::FlexibleFrame{.maxWidth = 1e9,
                                                                                   .maxHeight = 1e9,
                                                                                   .alignment = ui::Alignment::topLeading}),
                                 options);
        host->attach(window);
        window->makeKeyAndOrderFront();
    }
    ~Shown() { window->close(); }
    bool shows() const { return host->framesDrawn() > 0 && gtk_widget_get_mapped(host->drawingArea()); }
};

bool ready() { return nvk::test::onX11Display() && nvk::test::xdotoolAvailable(); }

TEST(AppKitPointerWindowTests, PointerMotionReachesAnAppKitViewUnderAPassThroughOverlayAfterAWheelStep) {
    if (!ready()) GTEST_SKIP() << "no X display or xdotool";
    nvk::test::ScopedWindowManager wm;
    auto counter = std::make_shared<MotionCounter>();
    auto region = ui::representable(Hosted{counter}) | ui::frame(200, 200) |
                  nvk::ignoreInteractions({nvk::ViewInteractions::scrollWheel});
    auto page = ui::VStack({.spacing = 0}, {region, ui::Rectangle().fill(ui::Color::rgb(0, 0, 1)) | ui::frame(200, 600)});
    Shown shown(ui::ScrollView(page) | ui::frame(200, 300));
    ASSERT_TRUE(runMainLoopUntil([&] { return shown.shows(); }, 20));
    GtkWidget* area = shown.host->drawingArea();

    ASSERT_TRUE(nvk::test::pointAt(area, {60, 60}));
    ASSERT_TRUE(nvk::test::pointAt(area, {70, 70}));
    ASSERT_TRUE(runMainLoopUntil([&] { return counter->moves > 0; }, 20)) << "no motion before the wheel step";

    // One step down: the enclosing scroll view takes it (the overlay passes
    // it up), and the content moves under the pointer.
    ASSERT_TRUE(nvk::test::pointAt(area, {70, 70}, {"click", "5"}));
    runMainLoopUntil([] { return false; }, 0.2);
    counter->moves = 0;
    ASSERT_TRUE(nvk::test::pointAt(area, {80, 60}));
    ASSERT_TRUE(nvk::test::pointAt(area, {90, 50}));
    EXPECT_TRUE(runMainLoopUntil([&] { return counter->moves > 0; }, 20)) << "no motion after the wheel step";
}

// The cursor GTK shows over the drawing area: the widget's, which GTK sets
// on the surface while the pointer is over it.
std::string shownCursor(GtkWidget* area) {
    GdkCursor* cursor = gtk_widget_get_cursor(area);
    const char* name = cursor ? gdk_cursor_get_name(cursor) : nullptr;
    return name ? name : "";
}

TEST(AppKitPointerWindowTests, TheArrowOverAnAttachmentInsideViewsThatShowTheHand) {
    if (!ready()) GTEST_SKIP() << "no X display or xdotool";
    nvk::test::ScopedWindowManager wm;
    // Left: an AppKit view with the hand over all of it. Right: a plain
    // AppKit view in content that declares the hand. Each holds an
    // attachment at (20, 20, 120, 40), bottom-left origin.
    auto hand = std::make_shared<HandView>();
    auto plain = std::make_shared<NSView>(nvk::Rect{});
    for (const auto& holder : {std::static_pointer_cast<NSView>(hand), plain}) {
        auto attachment = nvk::PlatformAgnosticHostedAttachmentView::make(ui::Text("Attached"));
        attachment->setFrame({20, 20, 120, 40});
        holder->addSubview(attachment);
    }
    Shown shown(ui::HStack({.spacing = 0}, {ui::representable(Hosted{hand}) | ui::frame(200, 200),
                                            ui::representable(Hosted{plain}) | ui::frame(200, 200) | ui::cursor("pointer")}));
    ASSERT_TRUE(runMainLoopUntil([&] { return shown.shows(); }, 20));
    GtkWidget* area = shown.host->drawingArea();
    const auto cursorAt = [&](ui::Point p) {
        EXPECT_TRUE(nvk::test::pointAt(area, p));
        runMainLoopUntil([&] { return false; }, 0.1);
        return shownCursor(area);
    };
    const auto cursorBecomes = [&](ui::Point p, const std::string& name) {
        if (!nvk::test::pointAt(area, p)) return false;
        return runMainLoopUntil([&] { return shownCursor(area) == name; }, 20);
    };
    // Top-left origin here: the attachments span y 140 to 180.
    EXPECT_TRUE(cursorBecomes({100, 60}, "pointer")) << "got " << cursorAt({100, 60});
    EXPECT_TRUE(cursorBecomes({60, 160}, "default")) << "got " << cursorAt({60, 160});
    EXPECT_TRUE(cursorBecomes({300, 60}, "pointer")) << "got " << cursorAt({300, 60});
    EXPECT_TRUE(cursorBecomes({260, 160}, "default")) << "got " << cursorAt({260, 160});
    EXPECT_EQ(shown.host->cursorName(), "default");
}

}  // namespace appkit_pointer_window_tests
