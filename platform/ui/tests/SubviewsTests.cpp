// Children of content reached one by one, spliced into the parent.

#include <gtest/gtest.h>

#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Subviews.h"
#include "nvk/ui/Text.h"

namespace subviews_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// The fixed height leaves the width as the one measure that varies, and the id makes the frame
// available to the test.
View box(double w, const std::string& id) { return Color::red | frame(w, 10) | accessibilityIdentifier(id); }

// As wide as the 200 point frames around the stacks, whose leading alignment puts the first child
// at x = 0.
HeadlessHost::Options window() {
    HeadlessHost::Options o;
    o.size = {200, 10};
    return o;
}

// Reverses the children it is given, each keeping its identity.
View reversedChildren(const SubviewsCollection& children) {
    // Each view is passed on with the id it came with. New ids here would make every reordering
    // look like a removal and an insertion.
    std::vector<std::pair<ViewId, View>> out;
    for (auto it = children.rbegin(); it != children.rend(); ++it) out.emplace_back(it->id, it->view);
    return keyedGroup(std::move(out));
}

// A box whose state and appearances the test can see.
struct Probe {
    std::string id;
    // Address of each probe's state value, by probe id. Equal maps before and after a change mean
    // that the same state storage is in use.
    std::shared_ptr<std::map<std::string, const void*>> boxes;
    std::shared_ptr<int> appearances;
    View body(ViewContext& ctx) const {
        auto s = ctx.state(0);
        (*boxes)[id] = &s.get();
        // The counter's pointer is copied into the action, so the action does not rely on this
        // `Probe` still existing.
        return box(20, id) | onAppear([a = appearances] { ++*a; });
    }
};

struct Switchable {
    std::shared_ptr<std::optional<State<bool>>> flag;
    std::shared_ptr<std::map<std::string, const void*>> boxes;
    std::shared_ptr<int> appearances;
    std::shared_ptr<std::size_t> seen;
    View body(ViewContext& ctx) const {
        auto reversed = ctx.state(false);
        *flag = reversed;
        auto seenCount = seen;
        std::vector<std::string> ids{"a", "b", "c"};
        View content = ForEach(ids, [](const std::string& s) { return s; },
                               [this](const std::string& s) { return Probe{s, boxes, appearances}; });
        // `reversed.get()` is read while `body` runs and its result is captured by value. Writing
        // the flag therefore evaluates this body again, which hands over a new transform.
        return HStack({.spacing = 0}, {Group(SubviewsOf{content}, [r = reversed.get(), seenCount](const SubviewsCollection& c) {
            *seenCount = c.size();
            if (r) return reversedChildren(c);
            // The forward order also goes through `keyedGroup` with the same ids, so both orders
            // have the same structure and children can be matched across a flip.
            std::vector<std::pair<ViewId, View>> out;
            for (const auto& s : c) out.emplace_back(s.id, s.view);
            return keyedGroup(std::move(out));
        })}) | frame({.width = 200, .alignment = Alignment::leading});
    }
};

TEST(SubviewsTests, ChildrenAreResolvedOneByOneAndSplicedIntoTheStack) {
    // Starts at a number the transform cannot report here, so a transform that never runs fails
    // the check.
    std::size_t count = 99;
    View content = Group({box(10, "x"), ForEach(std::vector<int>{1, 2, 3}, [](int i) { return i; },
                                                [](int i) { return box(10.0 * i, "n" + std::to_string(i)); }),
                          If(false, [] { return box(5, "never"); })});
    HeadlessHost host(HStack({.spacing = 0}, {Group(SubviewsOf{content}, [&count](const SubviewsCollection& c) {
                                                  count = c.size();
                                                  return reversedChildren(c);
                                              })}) |
                          frame({.width = 200, .alignment = Alignment::leading}),
                      window());
    EXPECT_EQ(count, 4u);  // a ForEach of three is three children; a false If is none
    // Reversed: n3 (30), n2 (20), n1 (10), x (10), side by side as direct children of the stack.
    EXPECT_DOUBLE_EQ(host.frame("n3").minX(), 0);
    // Each start is the sum of the widths before it, as spacing is 0: 30, then 30 + 20 = 50, then
    // 50 + 10 = 60.
    EXPECT_DOUBLE_EQ(host.frame("n2").minX(), 30);
    EXPECT_DOUBLE_EQ(host.frame("n1").minX(), 50);
    EXPECT_DOUBLE_EQ(host.frame("x").minX(), 60);
    EXPECT_FALSE(host.element("never"));
}

TEST(SubviewsTests, EmptyContentCallsTheTransformWithNoChildren) {
    // Three ways to have no children: an empty view, a group without entries and a condition that
    // is false.
    for (View content : {View(), Group({}), If(false, [] { return box(5, "a"); })}) {
        std::size_t count = 99;
        HeadlessHost host(variadicTree(content, [&count](const SubviewsCollection& c) {
            count = c.size();
            // The transform can still supply content when it gets no children. The width of 7
            // differs from the 5 of the box that must not appear.
            return c.empty() ? box(7, "empty") : View();
        }), window());
        EXPECT_EQ(count, 0u);
        EXPECT_DOUBLE_EQ(host.frame("empty").width(), 7);
    }
}

TEST(SubviewsTests, ReorderingTheOutputMovesChildrenWithTheirState) {
    auto flag = std::make_shared<std::optional<State<bool>>>();
    auto boxes = std::make_shared<std::map<std::string, const void*>>();
    auto appearances = std::make_shared<int>(0);
    auto seen = std::make_shared<std::size_t>(0);
    HeadlessHost host(Switchable{flag, boxes, appearances, seen}, window());
    // A copy of the map, since `Probe::body` writes to the shared one whenever it runs.
    auto before = *boxes;
    // The three appearance actions have already run once the host is built.
    EXPECT_EQ(*appearances, 3);
    EXPECT_DOUBLE_EQ(host.frame("a").minX(), 0);
    (*flag)->set(true);
    host.update();
    // Reversed, "a" comes after "c" and "b", each 20 wide, so it starts at 40.
    EXPECT_DOUBLE_EQ(host.frame("a").minX(), 40);
    EXPECT_DOUBLE_EQ(host.frame("c").minX(), 0);
    EXPECT_EQ(*boxes, before);  // the same state boxes: nothing was rebuilt
    // Moving a child is not an appearance; a child removed and inserted again would raise the
    // count above 3.
    EXPECT_EQ(*appearances, 3);
    (*flag)->set(false);
    host.update();
    EXPECT_DOUBLE_EQ(host.frame("a").minX(), 0);
    EXPECT_EQ(*appearances, 3);
}

// Content whose own state changes its number of children.
struct Growing {
    std::shared_ptr<std::optional<State<int>>> count;
    View body(ViewContext& ctx) const {
        auto n = ctx.state(2);
        *count = n;
        std::vector<int> items;
        // The numbers double as keys, so going from 2 to 3 keeps keys 0 and 1 and adds key 2.
        for (int i = 0; i < n.get(); ++i) items.push_back(i);
        return ForEach(items, [](int i) { return i; }, [](int i) { return box(10, "g" + std::to_string(i)); });
    }
};

TEST(SubviewsTests, AChangeInsideTheContentResolvesTheChildrenAgain) {
    auto count = std::make_shared<std::optional<State<int>>>();
    std::size_t seen = 0;
    // The content is a single custom view, yet the transform is expected to see the children its
    // `body` produces, not the view as one child.
    HeadlessHost host(HStack({.spacing = 0}, {Group(SubviewsOf{View(Growing{count})}, [&seen](const SubviewsCollection& c) {
                                                  seen = c.size();
                                                  return reversedChildren(c);
                                              })}) |
                          frame({.width = 200, .alignment = Alignment::leading}),
                      window());
    EXPECT_EQ(seen, 2u);
    (*count)->set(3);
    host.update();
    // The write happens inside the content, and nothing outside it was set. The transform has to
    // run again for `seen` to reach 3.
    EXPECT_EQ(seen, 3u);
    EXPECT_DOUBLE_EQ(host.frame("g2").minX(), 0);
    // In the order g2, g1, g0, with 10 for each, g0 starts at 20.
    EXPECT_DOUBLE_EQ(host.frame("g0").minX(), 20);
}

// A child whose width and colour follow its own state.
struct Resizing {
    std::shared_ptr<std::optional<State<bool>>> wide;
    View body(ViewContext& ctx) const {
        auto w = ctx.state(false);
        *wide = w;
        // One state drives both width and colour, so a single write tests layout and drawing
        // together.
        return (w.get() ? Color::blue : Color::red) | frame(w.get() ? 40 : 20, 10) | accessibilityIdentifier("r");
    }
};

TEST(SubviewsTests, AChildChangingInsideTheContentIsLaidOutAndDrawnAgainWhereItIsShown) {
    auto wide = std::make_shared<std::optional<State<bool>>>();
    View content = Group({View(Resizing{wide}), box(10, "next")});
    HeadlessHost host(HStack({.spacing = 0}, {Group(SubviewsOf{content}, [](const SubviewsCollection& c) {
                                                  std::vector<std::pair<ViewId, View>> out;
                                                  // The child is wrapped here and keeps its id, so its
                                                  // later change happens inside a view that the
                                                  // transform made.
                                                  for (const auto& s : c) out.emplace_back(s.id, s.view | padding(5));
                                                  return keyedGroup(std::move(out));
                                              })}) |
                          frame({.width = 200, .alignment = Alignment::leading}),
                      window());
    // The first child takes 5 + 20 + 5 = 30, and the second one's own padding adds 5, giving 35.
    // At width 40 the same sum is 50 + 5 = 55.
    EXPECT_DOUBLE_EQ(host.frame("next").minX(), 35);
    // x = 15 lies inside the child at both widths, 5 to 25 and then 5 to 45, so the same point can
    // be sampled before and after.
    EXPECT_GT(host.render()->pixelAt({15, 5}).red, 0.9);
    (*wide)->set(true);
    host.update();
    EXPECT_DOUBLE_EQ(host.frame("next").minX(), 55);
    RGBA c = host.render()->pixelAt({15, 5});
    EXPECT_GT(c.blue, 0.9);
    // Low red as well as high blue shows that the old colour was replaced and not merely drawn
    // over in part.
    EXPECT_LT(c.red, 0.1);
}

}  // namespace subviews_tests
