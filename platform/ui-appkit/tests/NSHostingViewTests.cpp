/*
 * Checks that declarative content inside an unflipped AppKit view tree is positioned, drawn, hit
 * and clicked at the same spot. A shared fixture nests a hosting view in a container in a root
 * view and lays them out; the tests then convert points between the levels, read the rendered
 * pixel at a converted point and send a click in window coordinates. The last test goes through a
 * controller instead and looks at how the content's size is reported.
 */
#include "nvk/NSEvent.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::hosting_view_tests {

struct Content {
    std::shared_ptr<int> clicks;
    View body(ViewContext&) const {
        // The action captures its own copy of the pointer, so it does not depend on this Content
        // value staying alive.
        auto out = clicks;
        return VStack({.spacing = 10},
                      {Text("Hosted") | frame({.height = 20}),
                       Button("Go", [out] { ++*out; }) | frame({.width = 80, .height = 30}) |
                           background(Rectangle().fill(Color::rgb(1, 0, 0))) | accessibilityIdentifier("go")}) |
               frame({.width = 200, .height = 100});
    }
};

// window (unflipped, 400x300) > container at (50, 40) > hosting view at
// (20, 30), 200x100, flipped.
struct Tree {
    std::shared_ptr<NSView> root = NSView::make({0, 0, 400, 300});
    std::shared_ptr<NSView> container = NSView::make({50, 40, 300, 200});
    // Declared before hosting because members are initialised in declaration order and hosting's
    // initialiser copies this pointer into its Content.
    std::shared_ptr<int> clicks = std::make_shared<int>(0);
    std::shared_ptr<NSHostingView> hosting = NSHostingView::make(Content{clicks}, {20, 30, 200, 100});
    Tree() {
        root->addSubview(container);
        container->addSubview(hosting);
        root->layoutSubtreeIfNeeded();
    }
};

TEST(NSHostingView, UnflippedCoordinatesConvertAtEveryLevel) {
    Tree t;
    struct Case {
        Point local;  // in the hosting view (top-left, y down)
        Point inContainer;
        Point inWindow;
    };
    // Going up, y turns over within the hosting view's 100-point height: local (10, 20) gives
    // container y 30 + 100 - 20 = 110, and the container's origin then adds (50, 40), giving
    // window (80, 150).
    const Case cases[] = {
        {{0, 0}, {20, 130}, {70, 170}},
        {{200, 100}, {220, 30}, {270, 70}},
        {{10, 20}, {30, 110}, {80, 150}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.hosting->convertPointToView(c.local, t.container.get()), c.inContainer);
        EXPECT_EQ(t.hosting->convertPointToView(c.local, t.root.get()), c.inWindow);
        EXPECT_EQ(t.hosting->convertPointFromView(c.inWindow, t.root.get()), c.local);
        EXPECT_EQ(t.container->convertPointToView(c.inContainer, t.root.get()), c.inWindow);
    }
}

TEST(NSHostingView, ADeclarativeButtonInsideAppKitViewsIsHitDrawnAndLaidOutOnce) {
    Tree t;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300);
    cairo_t* cr = cairo_create(surface);
    t.root->display(cr);
    cairo_destroy(cr);
    // The fixture has already laid the tree out, so display must not do it again.
    EXPECT_EQ(t.hosting->layoutCount(), 1u);

    auto button = t.hosting->graph().element("go");
    ASSERT_TRUE(button);
    const Point centre = button->frame.center();
    const Point inWindow = t.hosting->convertPointToView(centre, t.root.get());
    // Drawn where the conversions put it: the window's top-left surface.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto px = static_cast<int>(inWindow.x);
    // Window y grows upwards and surface rows grow downwards, so window y 170 is row 130.
    const auto py = static_cast<int>(300 - inWindow.y);
    // The stride is in bytes, and an ARGB32 pixel is a native-endian 32-bit word, so the mask
    // picks out red on either byte order.
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + py * stride + px * 4);
    EXPECT_EQ(pixel & 0x00ff0000u, 0x00ff0000u);
    cairo_surface_destroy(surface);

    EXPECT_EQ(t.root->hitTest(inWindow), t.hosting);
    // Outside the content's views (below the button) the hosting view is
    // not hit.
    EXPECT_EQ(t.root->hitTest(t.hosting->convertPointToView({190, 95}, t.root.get())), t.container);
    t.hosting->mouseDown(NSEvent::mouseEvent(NSEventType::leftMouseDown, inWindow, {}));
    t.hosting->mouseUp(NSEvent::mouseEvent(NSEventType::leftMouseUp, inWindow, {}));
    EXPECT_EQ(*t.clicks, 1);
}

TEST(NSHostingController, RootSwapSizingAndFittingSize) {
    auto controller = NSHostingController::make(Text("A") | frame({.width = 120, .height = 40}));
    EXPECT_EQ(controller->sizeThatFits(ProposedViewSize::unspecified()), (Size{120, 40}));
    EXPECT_EQ(controller->hostingView()->intrinsicContentSize(), (Size{120, 40}));
    controller->setRootView(Text("B") | frame({.width = 60, .height = 10}));
    EXPECT_EQ(controller->hostingView()->fittingSize(), (Size{60, 10}));
    // With no sizing options the intrinsic size is withheld, while the content can still be
    // measured directly.
    controller->setSizingOptions(0);
    EXPECT_EQ(controller->hostingView()->intrinsicContentSize().width, NSView::noIntrinsicMetric);
    EXPECT_EQ(controller->hostingView()->contentFittingSize(), (Size{60, 10}));
}

}  // namespace nvk::ui::hosting_view_tests
