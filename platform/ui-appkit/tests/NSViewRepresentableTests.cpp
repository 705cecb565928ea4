#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/NSHostingView.h"
#include "nvk/ui/NSViewRepresentable.h"
#include "nvk/ui/Renderer.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewGraph.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace nvk;
using namespace nvk::ui;

namespace nvk::ui::representable_tests {

struct Log {
    std::vector<std::string> events;
    int clicks = 0;
};

struct InnerButton {
    std::shared_ptr<Log> log;
    View body(ViewContext&) const {
        auto out = log;
        return Button("Inner", [out] { ++out->clicks; }) | frame({.width = 80, .height = 30}) |
               background(Rectangle().fill(Color::rgb(0, 0, 1))) | accessibilityIdentifier("inner");
    }
};

// An AppKit container (200x120, unflipped) holding a hosting view at
// (40, 20), 100x60, whose content is a declarative button.
struct Container {
    struct Coordinator {
        std::shared_ptr<Log> log;
    };
    std::shared_ptr<Log> log;
    std::string title;

    Coordinator makeCoordinator() const {
        log->events.push_back("coordinator");
        return {log};
    }
    std::shared_ptr<NSView> makeNSView(NSViewRepresentableContext<Container>& ctx) const {
        ctx.coordinator.log->events.push_back("make");
        auto view = NSView::make();
        view->addSubview(NSHostingView::make(InnerButton{log}, {40, 20, 100, 60}));
        auto badge = NSView::make({150, 90, 40, 20});
        badge->setAccessibilityElement(true);
        badge->setAccessibilityRole("AXStaticText");
        badge->setAccessibilityLabel("Badge");
        view->addSubview(badge);
        return view;
    }
    void updateNSView(NSView& view, NSViewRepresentableContext<Container>& ctx) const {
        ctx.coordinator.log->events.push_back("update " + title);
        view.setToolTip(title);
    }
    static void dismantleNSView(NSView&, Coordinator& coordinator) { coordinator.log->events.push_back("dismantle"); }
    std::optional<Size> sizeThatFits(ProposedViewSize, NSView&, NSViewRepresentableContext<Container>&) const {
        return Size{200, 120};
    }
};

struct Outer {
    std::shared_ptr<Log> log;
    std::string title;
    bool show = true;
    View body(ViewContext&) const {
        return VStack({.spacing = 0}, {Text("Top") | frame({.width = 200, .height = 40}),
                                        If(show, representable(Container{log, title}), Text("Gone"))});
    }
};

std::shared_ptr<NSHostingView> hostingIn(const NSView& container) {
    return std::dynamic_pointer_cast<NSHostingView>(container.subviews().at(0));
}

TEST(NSViewRepresentable, ADeclarativeButtonInAnAppKitViewInADeclarativeStack) {
    auto log = std::make_shared<Log>();
    ViewGraph graph(Outer{log, "one"});
    graph.update();
    graph.layout({200, 160});
    EXPECT_EQ(log->events, (std::vector<std::string>{"coordinator", "make", "update one"}));

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 160);
    cairo_t* cr = cairo_create(surface);
    renderDisplayList(graph.render(), cr);
    cairo_destroy(cr);

    // Find the AppKit tree through a hit on the inner button: the stack puts
    // the container below the 40-point text, the hosting view is at (40, 20)
    // from the container's bottom-left, i.e. 40 points from its top.
    // Window point of the inner button's centre: (40 + 50, 40 + 40 + 30).
    const Point buttonCentre{90, 110};
    auto node = graph.hitTest(buttonCentre);
    ASSERT_TRUE(node);
    auto& data = node->dataAs<RepresentableDescBase::Data>();
    ASSERT_TRUE(data.view);
    auto hosting = hostingIn(*data.view);
    ASSERT_TRUE(hosting);
    EXPECT_EQ(hosting->layoutCount(), 1u);
    EXPECT_EQ(hosting->drawCount(), 1u);
    const auto inner = hosting->graph().element("inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->frame.center(), (Point{50, 30}));

    // Points through every level: window (top-left) > container (unflipped)
    // > hosting view (flipped).
    struct Case {
        Point window;
        Point container;
        Point hosted;
    };
    const Case cases[] = {
        {{40, 80}, {40, 80}, {0, 0}},
        {{80, 95}, {80, 65}, {40, 15}},
        {{140, 140}, {140, 20}, {100, 60}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RepresentableDescBase::toAppKit(*node, c.window), c.container);
        EXPECT_EQ(hosting->convertPointFromView(c.container, data.view.get()), c.hosted);
    }

    // Drawn once, where the conversions put it.
    cairo_surface_flush(surface);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                               95 * cairo_image_surface_get_stride(surface) + 60 * 4);
    EXPECT_EQ(pixel & 0x000000ffu, 0x000000ffu);
    cairo_surface_destroy(surface);

    // One accessibility tree: the text, the hosted button, the AppKit badge
    // (150, 90 from the container's bottom-left: 10 from its top).
    const auto elements = graph.accessibilityElements();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].label, "Top");
    EXPECT_EQ(elements[1].role, AccessibilityRole::button);
    EXPECT_EQ(elements[1].frame.center(), buttonCentre);
    EXPECT_EQ(elements[2].label, "Badge");
    EXPECT_EQ(elements[2].frame, Rect(150, 50, 40, 20));

    // Hit and clicked through one pass of each graph.
    EXPECT_EQ(data.view->hitTest({90, 50}), hosting);
    graph.pointerDown(buttonCentre);
    graph.pointerUp(buttonCentre);
    EXPECT_EQ(log->clicks, 1);
    // A press outside the hosted button but inside the container hits the
    // container, not the button.
    graph.pointerDown({10, 150});
    graph.pointerUp({10, 150});
    EXPECT_EQ(log->clicks, 1);

    // A new description updates the same view; leaving the tree dismantles.
    log->events.clear();
    graph.setRoot(Outer{log, "two"});
    graph.update();
    EXPECT_EQ(log->events, (std::vector<std::string>{"update two"}));
    EXPECT_EQ(data.view->toolTip(), "two");
    graph.setRoot(Outer{log, "two", false});
    graph.update();
    EXPECT_EQ(log->events.back(), "dismantle");
}

struct Plain {
    std::shared_ptr<NSView> makeNSView(NSViewRepresentableContext<Plain>&) const { return NSView::make(); }
    void updateNSView(NSView&, NSViewRepresentableContext<Plain>&) const {}
};

TEST(NSViewRepresentable, WithoutSizeThatFitsTakesTheProposal) {
    ViewGraph graph(representable(Plain{}) | frame({.width = 70, .height = 30}));
    graph.update();
    EXPECT_EQ(graph.sizeThatFits(ProposedViewSize::unspecified()), (Size{70, 30}));
}

// An AppKit view with a child pinned 16 points from its leading edge and
// 24 from its trailing one.
struct Pinned {
    std::shared_ptr<NSView>* child;
    std::shared_ptr<NSView> makeNSView(NSViewRepresentableContext<Pinned>&) const {
        auto view = NSView::make();
        *child = NSView::make();
        view->addSubview(*child);
        (*child)->setTranslatesAutoresizingMaskIntoConstraints(false);
        NSLayoutConstraint::activateConstraints({
            NSLayoutConstraint::make(*child, NSLayoutAttribute::leading, view, NSLayoutAttribute::leading, 16),
            NSLayoutConstraint::make(*child, NSLayoutAttribute::trailing, view, NSLayoutAttribute::trailing, -24),
            NSLayoutConstraint::make(*child, NSLayoutAttribute::top, view, NSLayoutAttribute::top, 0),
            NSLayoutConstraint::make(*child, NSLayoutAttribute::bottom, view, NSLayoutAttribute::bottom, 0),
        });
        return view;
    }
    void updateNSView(NSView&, NSViewRepresentableContext<Pinned>&) const {}
};

// The AppKit tree lays out in the direction of the declarative views
// around it.
TEST(NSViewRepresentable, TheAppKitTreeTakesTheLayoutDirectionOfItsPlace) {
    for (auto direction : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        std::shared_ptr<NSView> child;
        ViewGraph graph(representable(Pinned{&child}) | frame({.width = 200, .height = 50}) |
                        environment<LayoutDirectionKey>(direction));
        graph.update();
        graph.layout({200, 50});
        ASSERT_TRUE(child);
        EXPECT_EQ(child->userInterfaceLayoutDirection(), direction == LayoutDirection::rightToLeft
                                                             ? NSUserInterfaceLayoutDirection::rightToLeft
                                                             : NSUserInterfaceLayoutDirection::leftToRight);
        EXPECT_EQ(child->frame().minX(), direction == LayoutDirection::rightToLeft ? 24 : 16);
        EXPECT_EQ(child->frame().width(), 160);
    }
}

}  // namespace nvk::ui::representable_tests
