// Geometry readers, coordinate spaces, safe areas, preferences and the
// layout traits a container reads of its children.

#include <gtest/gtest.h>

#include "nvk/ui/Containers.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/Preferences.h"
#include "nvk/ui/Modifiers.h"

using namespace nvk::ui;

namespace geometry_reader_tests {

// The identifier goes on after the frame, so host.frame(id) reports the full w by h box.
View box(double w, double h, const std::string& id) { return Color::red | frame(w, h) | accessibilityIdentifier(id); }

HeadlessHost::Options window(double w, double h, EdgeInsets safe = {}) {
    HeadlessHost::Options o;
    o.size = {w, h};
    o.safeAreaInsets = safe;
    return o;
}

// The trace adds the whole actual rectangle to any failure, since a single wrong edge says little
// about where the view ended up.
void expectRect(const Rect& r, Rect e) {
    SCOPED_TRACE(::testing::Message() << "actual " << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height());
    EXPECT_NEAR(r.minX(), e.minX(), 1e-9);
    EXPECT_NEAR(r.minY(), e.minY(), 1e-9);
    EXPECT_NEAR(r.width(), e.width(), 1e-9);
    EXPECT_NEAR(r.height(), e.height(), 1e-9);
}

TEST(GeometryReaderTests, ReaderSeesItsSizeAndFramesInEachCoordinateSpace) {
    // The builder writes here by reference whenever it runs, so this is declared before the host
    // and outlives it.
    GeometryProxy seen;
    View reader = GeometryReader([&seen](const GeometryProxy& p) {
        seen = p;
        return View();
    });
    // The padding puts the panel at (5, 5). The top box is 20 high and the left box 10 wide, so
    // the reader starts at (10, 20) in the panel and at (15, 25) in the window.
    HeadlessHost host(VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
                             {box(50, 20, "top"), HStack({.spacing = 0}, {box(10, 100, "left"), reader | frame(200, 100)})}) |
                          coordinateSpace("panel") | padding(EdgeInsets{5, 5, 5, 5}) |
                          frame({.width = 400, .height = 300, .alignment = Alignment::topLeading}),
                      window(400, 300));
    EXPECT_EQ(seen.size, (Size{200, 100}));
    expectRect(seen.frame(CoordinateSpace::global), Rect(15, 25, 200, 100));
    expectRect(seen.frame(CoordinateSpace::local), Rect(0, 0, 200, 100));
    expectRect(seen.frame(CoordinateSpace::named("panel")), Rect(10, 20, 200, 100));
    // A name that no ancestor declares falls back to the global frame.
    expectRect(seen.frame(CoordinateSpace::named("nowhere")), Rect(15, 25, 200, 100));
}

TEST(GeometryReaderTests, SafeAreaKeepsContentInsideUnlessItIgnoresIt) {
    EdgeInsets titleBar{28, 0, 0, 0};
    // `insetTop` is the inset still reported to the reader. Inside the safe area it is 0, but a
    // reader extended under the title bar is told 28, so that it can keep its own content clear.
    struct Case {
        EdgeSet ignored;
        Rect expected;
        double insetTop;
    };
    for (auto c : {Case{EdgeSet(), Rect(0, 28, 300, 172), 0}, Case{EdgeSet(Edge::top), Rect(0, 0, 300, 200), 28},
                   Case{EdgeSet(Edge::bottom), Rect(0, 28, 300, 172), 0}}) {
        GeometryProxy seen;
        View reader = GeometryReader([&seen](const GeometryProxy& p) {
            seen = p;
            return View();
        });
        // The empty set leaves the modifier out altogether, which makes the first case the plain
        // default behaviour. Ignoring only the bottom edge gives the same result, as there is no
        // inset there.
        View v = c.ignored.bits ? reader | ignoresSafeArea(SafeAreaRegions::all, c.ignored) : reader;
        HeadlessHost host(v, window(300, 200, titleBar));
        expectRect(seen.globalFrame, c.expected);
        EXPECT_EQ(seen.safeAreaInsets.top, c.insetTop);
    }
    // Away from the unsafe edge, ignoring changes nothing.
    GeometryProxy seen;
    HeadlessHost host(GeometryReader([&seen](const GeometryProxy& p) {
                          seen = p;
                          return View();
                      }) | ignoresSafeArea() | frame(100, 50),
                      window(300, 200, titleBar));
    // The view is centred in the safe region, 28..200: y = 28 + (172 - 50) / 2 = 89.
    expectRect(seen.globalFrame, Rect(100, 89, 100, 50));
}

TEST(GeometryReaderTests, SafeAreaInsetAndPaddingMoveTheSafeArea) {
    HeadlessHost inset(Color::blue | accessibilityIdentifier("main") |
                           safeAreaInset(Edge::bottom, box(80, 20, "bar"), Alignment::center, 4),
                       window(300, 200));
    // The bar takes its 20 points plus the spacing of 4, leaving 200 - 24 = 176 for the main view.
    // The bar itself stays at the bottom edge, centred at x = (300 - 80) / 2 = 110.
    expectRect(inset.frame("main"), Rect(0, 0, 300, 176));
    expectRect(inset.frame("bar"), Rect(110, 180, 80, 20));

    HeadlessHost padded(HStack({.spacing = 0}, {Color::blue | accessibilityIdentifier("inside"),
                                                Color::green | ignoresSafeArea() | accessibilityIdentifier("under")}) |
                            safeAreaPadding(EdgeInsets{10, 0, 0, 0}),
                        window(300, 200));
    // The padding enlarges the safe area inset instead of shrinking the stack for good: the first
    // half starts at 10, while the half that ignores the safe area gets the full height back.
    expectRect(padded.frame("inside"), Rect(0, 10, 150, 190));
    expectRect(padded.frame("under"), Rect(150, 0, 150, 200));
}

TEST(GeometryReaderTests, PositionAspectRatioAndZIndexPlaceAndOrderViews) {
    HeadlessHost host(ZStack(Alignment::topLeading,
                             {box(20, 10, "dot") | position(100, 50),
                              Color::blue | aspectRatio(2.0) | accessibilityIdentifier("fit") | frame(300, 100),
                              Color::green | aspectRatio(2.0, ContentMode::fill) | accessibilityIdentifier("fill") | frame(300, 100)}),
                      window(300, 100));
    // position() gives the centre, so a 20 by 10 box at (100, 50) starts at (90, 45).
    expectRect(host.frame("dot"), Rect(90, 45, 20, 10));
    // A 2:1 ratio in 300 by 100 is limited by the height when fitting: 200 wide, centred at x =
    // 50. Filling takes the full width instead, so it is 150 high and overflows by 25 at the top
    // and the bottom.
    expectRect(host.frame("fit"), Rect(50, 0, 200, 100));
    expectRect(host.frame("fill"), Rect(0, -25, 300, 150));

    // The higher zIndex is drawn (and hit) in front, whatever the order.
    HeadlessHost stacked(ZStack({Color::red | zIndex(1) | accessibilityIdentifier("front"), Color::blue}) | frame(50, 50),
                         window(50, 50));
    auto bitmap = stacked.render();
    RGBA c = bitmap->pixel(50, 50);
    // The limits are loose because Color::red is a system red with some green and blue in it, not
    // pure (1, 0, 0).
    EXPECT_GT(c.red, 0.9);
    EXPECT_LT(c.blue, 0.3);
}

struct SumKey {
    using Value = int;
    // Zero is the neutral element of the sum, so a subtree that publishes nothing does not change
    // the total.
    static Value defaultValue() { return 0; }
    static void reduce(Value& v, const auto& next) { v += next(); }
};
struct FirstRectKey {
    using Value = std::optional<Anchor<Rect>>;
    static Value defaultValue() { return std::nullopt; }
    // next is called only while nothing has been found, so the first anchor in tree order wins and
    // later ones are not evaluated.
    static void reduce(Value& v, const auto& next) {
        if (!v) v = next();
    }
};

TEST(GeometryReaderTests, PreferencesFoldInTreeOrderAndReportOnlyChanges) {
    auto values = std::make_shared<std::vector<int>>();
    auto tail = std::make_shared<int>(3);
    struct Screen {
        std::shared_ptr<std::vector<int>> values;
        int tail;
        View body() const {
            // The sum is 1 + 2 + 3 * 10 = 33: the 100 is hidden by the enclosing 2, the transform
            // multiplies only the third box's value, and the last box publishes nothing.
            return VStack({box(10, 10, "a") | preference<SumKey>(1),
                           // A publisher hides what its content published.
                           VStack({box(10, 10, "b") | preference<SumKey>(100)}) | preference<SumKey>(2),
                           box(10, 10, "c") | preference<SumKey>(tail) | transformPreference<SumKey>([](int& v) { v *= 10; }),
                           box(10, 10, "d")}) |
                   onPreferenceChange<SumKey>([v = values](int x) { v->push_back(x); });
        }
    };
    // Root stores its state handle here while its body runs, so the test can change the state from
    // outside the view tree.
    auto state = std::make_shared<std::optional<State<int>>>();
    struct Root {
        std::shared_ptr<std::vector<int>> values;
        std::shared_ptr<std::optional<State<int>>> state;
        View body(ViewContext& ctx) const {
            auto t = ctx.state(3);
            *state = t;
            // Reading the state in the body ties Root to it: a later set() makes the body run
            // again and pass the new tail on to Screen.
            return Screen{values, t.get()};
        }
    };
    HeadlessHost host(Root{values, state}, window(100, 100));
    EXPECT_EQ(*values, (std::vector<int>{33}));
    host.graph().layout({100, 100});  // a pass that changes nothing
    host.update();
    // The list still holds a single entry: neither another layout pass nor an update reports a
    // value that stayed the same.
    EXPECT_EQ(*values, (std::vector<int>{33}));
    (*state)->set(4);
    host.update();
    // The new tail gives 1 + 2 + 4 * 10 = 43, appended once after the first report.
    EXPECT_EQ(*values, (std::vector<int>{33, 43}));
    EXPECT_EQ(host.graph().bodyEvaluationCount() > 0, true);
}

TEST(GeometryReaderTests, AnchorPreferencesResolveInTheOverlaysGeometry) {
    HeadlessHost host(VStack({.spacing = 0}, {box(100, 30, "top"), box(40, 20, "target") | anchorPreference<FirstRectKey>([](Anchor<Rect> a) {
                                                 return std::optional(a);
                                             })}) |
                          overlayPreferenceValue<FirstRectKey>([](const std::optional<Anchor<Rect>>& anchor) {
                              return GeometryReader([anchor](const GeometryProxy& proxy) {
                                  // The key's default is an empty optional, so the overlay has to
                                  // cope with a tree in which nobody published an anchor.
                                  if (!anchor) return View();
                                  // Indexing the proxy converts the anchor to the reader's own
                                  // coordinates, so the result can be used directly as an offset
                                  // from the reader's origin.
                                  Rect r = proxy[*anchor];
                                  return Color::blue | frame(r.width(), r.height()) | offset(r.minX(), r.minY()) |
                                         accessibilityIdentifier("marker");
                              });
                          }),
                      window(200, 100));
    // The marker sits at the target's place: (30, 30) inside the 100x50 stack at (50, 25).
    expectRect(host.frame("target"), Rect(80, 55, 40, 20));
    Rect m = host.frame("marker");
    EXPECT_EQ(m.size, (Size{40, 20}));
    EXPECT_DOUBLE_EQ(m.minX(), 50);  // offset is a drawing change: laid out at the reader's origin
}

struct WeightKey {
    using Value = double;
    // A child that sets no weight counts as 1. There is no reduce, because the layout reads each
    // child's value separately and does not fold them.
    static Value defaultValue() { return 1; }
};

// Splits the width by each child's weight.
class WeightedRow final : public Layout {
public:
    // Accepts whatever size is proposed and does not measure the children; dimensions left open
    // get the proposal's fallback values.
    Size sizeThatFits(ProposedViewSize p, const LayoutSubviews&, std::any&) const override {
        return p.replacingUnspecifiedDimensions();
    }
    void placeSubviews(Rect b, ProposedViewSize, const LayoutSubviews& s, std::any&) const override {
        // The total must be known before the first width, hence two passes. The widths then add up
        // to the full width: weights 1 and 3 in 400 points give 100 and 300.
        double total = 0;
        for (const auto& v : s) total += v.get<WeightKey>();
        double x = b.minX();
        for (const auto& v : s) {
            double w = b.width() * v.get<WeightKey>() / total;
            // Each child is proposed exactly its share, and x advances by that share whatever size
            // the child takes, so the columns stay in proportion.
            v.place({x, b.minY()}, UnitPoint::topLeading(), ProposedViewSize(w, b.height()));
            x += w;
        }
    }
};

TEST(GeometryReaderTests, LayoutValuesAndPriorityPassUpThroughModifiers) {
    // The weight is set beneath a padding and an identifier, so the row sees it only if both
    // modifiers pass it up; otherwise the split would be 200 and 200.
    HeadlessHost host(layout(std::make_shared<WeightedRow>(),
                             {Color::red | accessibilityIdentifier("one"),
                              Color::blue | layoutValue<WeightKey>(3.0) | padding(0) | accessibilityIdentifier("three")}),
                      window(400, 10));
    EXPECT_DOUBLE_EQ(host.frame("one").width(), 100);
    EXPECT_DOUBLE_EQ(host.frame("three").width(), 300);
    HeadlessHost prioritized(HStack({.spacing = 0}, {Color::red | frame(FlexibleFrame{.maxWidth = 300}) | accessibilityIdentifier("low"),
                                                     Color::blue | frame(FlexibleFrame{.maxWidth = 300}) | layoutPriority(1) |
                                                         padding(0) | accessibilityIdentifier("high")}),
                             window(400, 10));
    // The view with priority is sized first and takes its maximum of 300, leaving 100 for the
    // other. With equal priorities each would get 200.
    EXPECT_DOUBLE_EQ(prioritized.frame("high").width(), 300);
    EXPECT_DOUBLE_EQ(prioritized.frame("low").width(), 100);
}

struct AxisSwitch {
    std::shared_ptr<std::optional<State<bool>>> vertical;
    std::shared_ptr<std::vector<const void*>> boxes;
    View body(ViewContext& ctx) const {
        auto v = ctx.state(false);
        *vertical = v;
        struct Cell {
            std::string id;
            std::shared_ptr<std::vector<const void*>> boxes;
            View body(ViewContext& c) const {
                auto s = c.state(0);
                // Records the address of the stored state as a token of identity. The pointers are
                // only compared, not dereferenced, and an unchanged address shows that the cell
                // kept its state.
                boxes->push_back(&s.get());
                return box(10, 10, id);
            }
        };
        std::shared_ptr<const Layout> l;
        if (v.get())
            l = std::make_shared<VStackLayout>(HorizontalAlignment::center, 0);
        else
            l = std::make_shared<HStackLayout>(VerticalAlignment::center, 0);
        // The child list is the same in both branches and only the layout object differs, which is
        // what lets the cells keep their identity across the switch.
        return AnyLayout(l, {Cell{"a", boxes}, Cell{"b", boxes}});
    }
};

TEST(GeometryReaderTests, AnyLayoutSwitchesLayoutKeepingChildIdentity) {
    auto vertical = std::make_shared<std::optional<State<bool>>>();
    auto boxes = std::make_shared<std::vector<const void*>>();
    HeadlessHost host(AxisSwitch{vertical, boxes}, window(100, 100));
    // Two 10-point cells form a 20-point run centred in 100, from 40 to 60, so the second one
    // starts at 50 along the axis and at 45 across it.
    expectRect(host.frame("b"), Rect(50, 45, 10, 10));
    // A copy, because the cells append to the shared list again when their bodies run after the
    // switch.
    auto first = *boxes;
    (*vertical)->set(true);
    host.update();
    expectRect(host.frame("b"), Rect(45, 50, 10, 10));
    // Guards the indexing from the end below. Both cells must have been evaluated again, in the
    // same order, so the last two entries are again "a" and then "b".
    ASSERT_GE(boxes->size(), 4u);
    EXPECT_EQ((*boxes)[boxes->size() - 2], first[0]);
    EXPECT_EQ((*boxes)[boxes->size() - 1], first[1]);
}

TEST(GeometryReaderTests, PlatformVersionIsFixedAndSettableForAScope) {
    EXPECT_EQ(platformVersion(), kDefaultPlatformVersion);
    EXPECT_TRUE(platformVersionAtLeast(15, 1));
    EXPECT_FALSE(platformVersionAtLeast(26));
    {
        // The override lasts until the closing brace, and the check after it confirms that the
        // default is back; a version that leaked out would affect later tests in the same process.
        ScopedPlatformVersion older({14, 6, 0});
        EXPECT_FALSE(platformVersionAtLeast(15));
    }
    EXPECT_TRUE(platformVersionAtLeast(15));
}

}  // namespace geometry_reader_tests
