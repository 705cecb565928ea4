// The toolkit's layouts: proposals to sizes and child frames, and their caches.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "nvk/ConfigurableAxisStack.h"
#include "nvk/EqualWidthHStack.h"
#include "nvk/FlowLayout.h"
#include "nvk/ProportionalLayout.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"

using namespace nvk;

namespace layouts_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Shows a layout and keeps a pointer to the cache it was last given.
class CacheProbe final : public Layout {
public:
    // The inner layout does all the work; the probe forwards every call and only notes the cache
    // on the way.
    explicit CacheProbe(std::shared_ptr<const Layout> inner) : inner_(std::move(inner)) {}
    Size sizeThatFits(ProposedViewSize p, const LayoutSubviews& s, std::any& c) const override {
        // This is the address of the cache owned by the layout pass's caller, not a copy, so a
        // test sees later changes through it. It may be used only while the host that owns the
        // cache is alive.
        cache = &c;
        return inner_->sizeThatFits(p, s, c);
    }
    void placeSubviews(Rect b, ProposedViewSize p, const LayoutSubviews& s, std::any& c) const override {
        cache = &c;
        inner_->placeSubviews(b, p, s, c);
    }
    // The cache is made by the inner layout, so the any holds that layout's own cache type and the
    // cast in as() can name it.
    std::any makeCache(const LayoutSubviews& s) const override { return inner_->makeCache(s); }
    void updateCache(std::any& c, const LayoutSubviews& s) const override { inner_->updateCache(c, s); }
    LayoutProperties properties() const override { return inner_->properties(); }
    template <class C>
    C& as() const {
        // At least one sizing or placing call must have run, or the pointer is still null. A type
        // other than the one stored makes the cast throw.
        return std::any_cast<C&>(*cache);
    }
    // Mutable because the layout methods that set it are const.
    mutable std::any* cache = nullptr;

private:
    std::shared_ptr<const Layout> inner_;
};

// A view of a fixed size.
View sized(double w, double h, const std::string& id) { return Color::red | frame(w, h) | accessibilityIdentifier(id); }
// A view that takes the width it is offered up to `natural` (its ideal).
View shrinkable(double natural, double h, const std::string& id) {
    // With ideal and maximum both at `natural`, an unspecified width gives `natural`, a smaller
    // offer is taken as it is and a larger one is capped. For natural 70, an offer of 44 gives 44
    // and an offer of 300 gives 70.
    return Color::red | frame(FlexibleFrame{.idealWidth = natural, .maxWidth = natural}) | frame({.height = h}) |
           accessibilityIdentifier(id);
}
// A view that takes whatever it is offered (10 by 10 when nothing is).
View greedy(const std::string& id) { return Color::red | accessibilityIdentifier(id); }

HeadlessHost::Options window(double w, double h) {
    HeadlessHost::Options o;
    o.size = {w, h};
    return o;
}

void expectRect(const Rect& r, Rect e) {
    // The trace adds the whole actual rectangle to a failure, since each check below reports a
    // single coordinate.
    SCOPED_TRACE(::testing::Message() << "actual (" << r.minX() << ", " << r.minY() << ", " << r.width() << ", "
                                      << r.height() << ")");
    EXPECT_NEAR(r.minX(), e.minX(), 1e-9);
    EXPECT_NEAR(r.minY(), e.minY(), 1e-9);
    EXPECT_NEAR(r.width(), e.width(), 1e-9);
    EXPECT_NEAR(r.height(), e.height(), 1e-9);
}

// The size a view answers for a proposal, in a graph of its own.
Size measure(View v, ProposedViewSize p) {
    // A separate graph keeps the measurement from adding entries to the cache of a host under
    // test.
    ViewGraph graph(std::move(v));
    return graph.sizeThatFits(p);
}

// A container at the top-leading corner of a window, proposed the window's size.
View atOrigin(View v, double w, double h) { return std::move(v) | frame({.width = w, .height = h, .alignment = Alignment::topLeading}); }

TEST(LayoutsTests, ProportionalLayoutGivesTheChildAFractionAndAlignsItAlongTheAxis) {
    struct Case {
        Alignment alignment;
        double x;
    };
    // Half of 300 is 150, which leaves 150 free: centre puts the child at 75, leading at 0 and
    // trailing at 150.
    for (auto c : {Case{Alignment::center, 75}, Case{Alignment::leading, 0}, Case{Alignment::trailing, 150}}) {
        View v = ProportionalLayout::makeView(greedy("child") | frame({.height = 40}), 0.5, Axis::horizontal, c.alignment);
        HeadlessHost host(atOrigin(v | frame({.width = 300, .height = 40}), 300, 40), window(300, 40));
        expectRect(host.frame("child"), Rect(c.x, 0, 150, 40));
        // The child is just 20 wide here, yet the layout answers with the full 300 by 40 it was
        // proposed, not with the child's size.
        EXPECT_EQ(measure(ProportionalLayout::makeView(sized(20, 40, "c"), 0.5, Axis::horizontal, c.alignment), {300.0, 40.0}),
                  (Size{300, 40}));
    }
    // Unspecified length: the child's own width, cached under the child's
    // proposal; placed at the start (no free space in the bounds).
    auto probe = std::make_shared<CacheProbe>(std::make_shared<ProportionalLayout>(0.5, Axis::horizontal, Alignment::trailing));
    // The fixedSize modifier drops the width from the proposal and keeps the height of 40, which
    // is why the key looked for below has no width.
    HeadlessHost host(atOrigin(layout(probe, {sized(30, 20, "child")}) | fixedSize(true, false), 300, 40), window(300, 40));
    EXPECT_TRUE(probe->as<ProportionalLayout::Cache>().sizesByProposal.contains(HashableProposedSize(std::nullopt, 40.0)));
    expectRect(host.frame("child"), Rect(0, 0, 30, 20));
    // A child of width 0 counts as fraction 0.
    HeadlessHost zero(atOrigin(ProportionalLayout::makeView(sized(0, 10, "z"), 0.5, Axis::horizontal, Alignment::trailing) |
                                   frame({.width = 100}),
                               100, 10),
                      window(100, 10));
    // Trailing alignment would suggest the far edge at 100, but the empty child stays at x = 0.
    expectRect(zero.frame("z"), Rect(0, 0, 0, 10));
}

TEST(LayoutsTests, ProportionalLayoutWithOtherThanOneChild) {
    auto two = std::make_shared<ProportionalLayout>(0.5, Axis::vertical, Alignment::center);
    HeadlessHost host(layout(two, {sized(10, 10, "a"), sized(10, 10, "b")}), window(100, 100));
    // With two children no fraction is applied: the proposal comes back as the size, and 10 stands
    // in for the unspecified width.
    EXPECT_EQ(host.graph().sizeThatFits({std::nullopt, 50.0}), (Size{10, 50}));
    HeadlessHost none(layout(two, {}), window(100, 100));
    // With no children the answer is zero even though both lengths were proposed.
    EXPECT_EQ(none.graph().sizeThatFits({100.0, 50.0}), (Size{}));
}

TEST(LayoutsTests, ProportionalCacheIsAFirstInFirstOutOf32ThatAHitDoesNotRefresh) {
    auto probe = std::make_shared<CacheProbe>(std::make_shared<ProportionalLayout>(0.5, Axis::horizontal, Alignment::center));
    HeadlessHost host(layout(probe, {greedy("child")}), window(100, 100));
    // With the entry from the window's own layout this makes 34 insertions, two more than the
    // cache holds, so the two oldest are dropped.
    for (int w = 1; w <= 33; ++w) host.graph().sizeThatFits({double(w), 40.0});
    auto& cache = probe->as<ProportionalLayout::Cache>();
    // Entries are keyed by what the child is offered, not by what the layout is offered, so the
    // width is halved: w = 2 is stored under 1.
    auto key = [](double w) { return HashableProposedSize(w * 0.5, 40.0); };
    // The window's own layout made one entry first; it and w = 1 are gone.
    EXPECT_EQ(cache.sizesByProposal.size(), 32u);
    // The map and the queue of keys must stay the same length, because eviction takes its key from
    // the front of the queue and removes it from the map.
    EXPECT_EQ(cache.orderedProposals.size(), 32u);
    EXPECT_FALSE(cache.sizesByProposal.contains(key(1)));
    EXPECT_TRUE(cache.sizesByProposal.contains(key(2)));
    host.graph().sizeThatFits({2.0, 40.0});  // a hit
    // This new width forces one eviction. Width 2 was used a moment ago but is still the oldest
    // insertion, so it goes and width 3 moves to the front; a least-recently-used cache would have
    // kept it.
    host.graph().sizeThatFits({34.0, 40.0});
    EXPECT_FALSE(cache.sizesByProposal.contains(key(2)));
    EXPECT_TRUE(cache.sizesByProposal.contains(key(3)));
    EXPECT_EQ(cache.orderedProposals.front(), key(3));
}

TEST(LayoutsTests, BottomAnchoredLayoutHangsTheChildFromThePoint) {
    struct Case {
        double locationX;
        double childWidth;
        Rect frame;
    };
    // Bounds 400 wide; the child is 50 high and hangs from y = 300.
    for (auto c : {Case{200, 100, Rect(150, 250, 100, 50)}, Case{20, 100, Rect(0, 250, 100, 50)},
                   Case{390, 100, Rect(300, 250, 100, 50)}, Case{200, 500, Rect(-50, 250, 500, 50)}}) {
        // The child is centred on the point and then kept inside the bounds. At x = 20 a 100-wide
        // child would start at -30 and is moved to 0; at 390 it would start at 340 and is moved to
        // 300. The 500-wide child cannot fit and hangs 50 over each side. Its top is 300 - 50 =
        // 250.
        auto l = std::make_shared<BottomAnchoredPositionLayout>(Point{c.locationX, 300});
        HeadlessHost host(atOrigin(layout(l, {sized(c.childWidth, 50, "child")}), 400, 400), window(400, 400));
        expectRect(host.frame("child"), c.frame);
    }
    // The child is offered at most the height down to the point.
    auto l = std::make_shared<BottomAnchoredPositionLayout>(Point{200, 300});
    HeadlessHost tall(atOrigin(layout(l, {greedy("child")}), 400, 400), window(400, 400));
    // The greedy child takes all it is offered, so its height of 300 in a 400-high window shows
    // that the offer ended at the point.
    expectRect(tall.frame("child"), Rect(0, 0, 400, 300));
    EXPECT_EQ(measure(layout(l, {greedy("child")}), ProposedViewSize::unspecified()), (Size{10, 10}));
    HeadlessHost none(layout(l, {}), window(100, 100));
    // Without a child the proposed height of 30 is kept and the missing width becomes 10.
    EXPECT_EQ(none.graph().sizeThatFits({std::nullopt, 30.0}), (Size{10, 30}));
}

TEST(LayoutsTests, BottomAnchoredPlacementUnderANewProposalMeasuresWithoutCaching) {
    auto probe = std::make_shared<CacheProbe>(std::make_shared<BottomAnchoredPositionLayout>(Point{50, 50}));
    HeadlessHost host(layout(probe, {shrinkable(60, 10, "child")}) | frame(100, 100), window(100, 100));
    auto& cache = probe->as<BottomAnchoredPositionLayout::Cache>();
    // The window's layout sized and placed the child under the same 100 by 100 proposal, so both
    // share one entry.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains(HashableProposedSize(100.0, 100.0)));
    // Placing under a proposal it was never sized with measures the child
    // for it and leaves the cache alone.
    auto frameNodes = LayoutPass::flatten(*host.graph().root());
    ASSERT_EQ(frameNodes.size(), 1u);
    auto layoutNodes = LayoutPass::flatten(*frameNodes.front());
    ASSERT_EQ(layoutNodes.size(), 1u);
    auto children = LayoutPass::flatten(*layoutNodes.front());
    ASSERT_EQ(children.size(), 1u);
    LayoutPass pass(1000, 0);
    LayoutSubviews subviews{LayoutSubview(children.front(), pass, std::nullopt)};
    // The call goes straight to a layout with the same point, using the cache the probe recorded,
    // so the placement can differ from anything the host proposed.
    BottomAnchoredPositionLayout({50, 50}).placeSubviews(Rect(0, 0, 100, 100), {50.0, 80.0}, subviews, *probe->cache);
    EXPECT_EQ(cache.size(), 1u);
    // Offered 50, the child with natural width 60 answers 50 by 10. Centred on x = 50 it starts at
    // 25, and with its bottom at y = 50 it starts at 40. The entry cached for 100 would have given
    // a width of 60.
    expectRect(children.front()->frame, Rect(25, 40, 50, 10));
}

// A NaN proposal (a parent dividing by zero) finds its own cache entry
// again: a thousand layout passes leave one entry, not one per pass.
TEST(LayoutsTests, CachesKeepOneEntryForANaNProposal) {
    // NaN is not equal to itself, so a key compared with plain == would miss on each lookup and
    // add another entry.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::shared_ptr<const Layout> layout;
        // Each cache has its own shape, so each case brings the function that counts its entries.
        std::function<std::size_t(std::any&)> entries;
    };
    const Case cases[] = {
        {"flow", std::make_shared<FlowLayout>(10, 5),
         [](std::any& c) { return std::any_cast<FlowLayout::Cache&>(c).layoutInfoByProposedWidth.size(); }},
        {"bottom-anchored", std::make_shared<BottomAnchoredPositionLayout>(Point{50, 50}),
         [](std::any& c) { return std::any_cast<BottomAnchoredPositionLayout::Cache&>(c).size(); }},
        {"proportional", std::make_shared<ProportionalLayout>(0.5, Axis::horizontal, Alignment::center),
         [](std::any& c) { return std::any_cast<ProportionalLayout::Cache&>(c).sizesByProposal.size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is here to build the layout node and its child. The calls below drive the
        // layout directly.
        HeadlessHost host(layout(c.layout, {sized(30, 20, "child")}), window(100, 100));
        auto layoutNode = LayoutPass::flatten(*host.graph().root()).front();
        auto child = LayoutPass::flatten(*layoutNode).front();
        LayoutPass pass(1000, 0);
        LayoutSubviews subviews{LayoutSubview(child, pass, std::nullopt)};
        // A fresh cache keeps the entry from the host's own 100 by 100 layout out of the count.
        std::any cache = c.layout->makeCache(subviews);
        for (int i = 0; i < 1000; ++i) {
            c.layout->sizeThatFits({nan, nan}, subviews, cache);
            // Placement looks up the same NaN proposal as sizing does, so it must find that entry
            // as well and not add a second.
            c.layout->placeSubviews(Rect(0, 0, 100, 100), {nan, nan}, subviews, cache);
        }
        EXPECT_EQ(c.entries(cache), 1u);
    }
}

struct AxisScreen {
    // A state can be obtained only inside body, so the screen hands it out through this pointer.
    // It is empty until the first layout, and the test must create the host before using it.
    std::shared_ptr<std::optional<State<bool>>> vertical;
    // Receives the address of a cell's stored state each time that cell's body runs, a before b.
    std::shared_ptr<std::vector<const void*>> boxes;
    View body(ViewContext& ctx) const {
        auto v = ctx.state(false);
        *vertical = v;
        struct Cell {
            std::string id;
            double w;
            std::shared_ptr<std::vector<const void*>> boxes;
            View body(ViewContext& c) const {
                auto s = c.state(0);
                // The address identifies the storage: a cell rebuilt from nothing would get new
                // state, while one that is kept returns the same address.
                boxes->push_back(&s.get());
                return sized(w, 10, id);
            }
        };
        auto axis = v.get() ? ConfigurableAxis::vertical(HorizontalAlignment::leading) : ConfigurableAxis::horizontalCentered();
        // Spacing is left absent on purpose, so the test can tell the default spacing from 0.
        return atOrigin(ConfigurableAxisStack{axis, std::nullopt, Group({Cell{"a", 30, boxes}, Cell{"b", 10, boxes}})}, 200, 100);
    }
};

TEST(LayoutsTests, ConfigurableAxisStackArrangesLikeTheStackAndKeepsChildrenOnSwitch) {
    HeadlessHost same(atOrigin(ConfigurableAxisStack{ConfigurableAxis::vertical(HorizontalAlignment::leading), 8.0,
                                                     Group({sized(30, 10, "a"), sized(10, 10, "b")})},
                               200, 100),
                      window(200, 100));
    HeadlessHost stack(atOrigin(VStack({.alignment = HorizontalAlignment::leading, .spacing = 8},
                                       {sized(30, 10, "a"), sized(10, 10, "b")}),
                                200, 100),
                       window(200, 100));
    // The configurable stack is compared with a real VStack first and then with numbers: b starts
    // below a's height of 10 plus the spacing of 8.
    expectRect(same.frame("b"), stack.frame("b"));
    expectRect(same.frame("b"), Rect(0, 18, 10, 10));

    auto vertical = std::make_shared<std::optional<State<bool>>>();
    auto boxes = std::make_shared<std::vector<const void*>>();
    HeadlessHost host(AxisScreen{vertical, boxes}, window(200, 100));
    expectRect(host.frame("b"), Rect(30 + kDefaultSpacing, 0, 10, 10));  // absent spacing: the default, not 0
    // This is a copy, because the vector grows when the bodies run again after the switch.
    auto first = *boxes;
    (*vertical)->set(true);
    host.update();
    // With the axis vertical, b drops below a by a's height of 10 and the default spacing, and the
    // leading alignment brings it back to x = 0.
    expectRect(host.frame("b"), Rect(0, 10 + kDefaultSpacing, 10, 10));
    // The last two entries come from the latest run of a and b. Equal addresses mean both cells
    // kept their state although the axis changed.
    EXPECT_EQ((*boxes)[boxes->size() - 2], first[0]);
    EXPECT_EQ((*boxes)[boxes->size() - 1], first[1]);
}

// One arrangement to check. The widths and priorities run in parallel, one of each per subview,
// and the frames are relative to the layout's own origin in the same order.
struct FlowCase {
    const char* name;
    std::optional<double> width;
    std::vector<double> widths;
    std::vector<double> priorities;
    Size size;
    std::vector<Rect> frames;
};

// With widths 60 and 50 and a gap of 10 the row needs 120 of 100. At equal priority the second
// subview wraps, giving a height of 20 + 5 + 20 = 45. At higher priority it takes the missing 20
// from the first, which drops to 40. A first subview wider than the row stays on it, so 80 in a
// width of 50 reports 80.
TEST(LayoutsTests, FlowLayoutWrapsRowsAndStealsWidthForPriority) {
    // Horizontal spacing 10, vertical spacing 5; subviews 20 high.
    std::vector<FlowCase> cases{
        {"no subviews", 100.0, {}, {}, {0, 0}, {}},
        {"no width: one row", std::nullopt, {30, 40, 50}, {0, 0, 0}, {140, 20}, {{0, 0, 30, 20}, {40, 0, 40, 20}, {90, 0, 50, 20}}},
        {"exact fit stays", 100.0, {40, 50}, {0, 0}, {100, 20}, {{0, 0, 40, 20}, {50, 0, 50, 20}}},
        {"wrap", 100.0, {60, 50}, {0, 0}, {60, 45}, {{0, 0, 60, 20}, {0, 25, 50, 20}}},
        {"priority steals", 100.0, {60, 50}, {0, 1}, {100, 20}, {{0, 0, 40, 20}, {50, 0, 50, 20}}},
        {"first wider than W", 50.0, {80, 20}, {0, 0}, {80, 45}, {{0, 0, 80, 20}, {0, 25, 20, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flow = std::make_shared<FlowLayout>(10, 5);
        auto probe = std::make_shared<CacheProbe>(flow);
        std::vector<View> children;
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            children.push_back(sized(c.widths[i], 20, "v" + std::to_string(i)) | layoutPriority(c.priorities[i]));
        HeadlessHost host(layout(probe, children), window(300, 300));
        // Sizing has to come before the lookup below, since it is what stores the arrangement
        // under this width.
        EXPECT_EQ(host.graph().sizeThatFits({c.width, 300.0}), c.size);
        // The frames are read from the cached arrangement and not from the views, because a fixed
        // 60-wide view keeps its size even when the row allots it 40. A width that was not cached
        // makes at() throw.
        auto& info = probe->as<FlowLayout::Cache>().layoutInfoByProposedWidth.at(c.width);
        ASSERT_EQ(info.childFrames.size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) expectRect(info.childFrames[i], c.frames[i]);
    }
}

TEST(LayoutsTests, FlowLayoutAlignsRowsAndSubviewsAndCachesByWidth) {
    // W = 200: a 190-wide row, then a 150-wide one (140 + 10) that the
    // rows' alignment places inside the 190 bounds.
    struct Case {
        HorizontalAlignment rows;
        double x;
    };
    // The layout is 190 wide, its widest row. The 150-wide second row has 40 left over: centre
    // shifts it by 20, trailing by 40 and leading by 0.
    for (auto c : {Case{HorizontalAlignment::center, 20}, Case{HorizontalAlignment::trailing, 40},
                   Case{HorizontalAlignment::leading, 0}}) {
        auto flow = std::make_shared<FlowLayout>(0, 0, VerticalAlignment::top, c.rows);
        HeadlessHost host(atOrigin(layout(flow, {sized(190, 20, "first"), sized(140, 20, "second"), sized(10, 20, "third")}) |
                                       frame({.width = 200, .alignment = Alignment::topLeading}),
                                   400, 100),
                          window(400, 100));
        EXPECT_NEAR(host.frame("second").minX(), c.x, 1e-9);
        // The third subview follows the second on the same row, so the whole row moves together
        // and the offset between them stays 140.
        EXPECT_NEAR(host.frame("third").minX(), c.x + 140, 1e-9);
    }
    // Bounds narrower than a row (a parent that places the layout smaller
    // than it asked): the row is never shifted left.
    {
        auto centred = std::make_shared<FlowLayout>(0, 0, VerticalAlignment::top, HorizontalAlignment::center);
        HeadlessHost host(layout(centred, {sized(250, 20, "row")}), window(400, 100));
        auto layoutNode = LayoutPass::flatten(*host.graph().root()).front();
        auto child = LayoutPass::flatten(*layoutNode).front();
        LayoutPass pass(1000, 0);
        LayoutSubviews subviews{LayoutSubview(child, pass, std::nullopt)};
        std::any cache = centred->makeCache(subviews);
        centred->placeSubviews(Rect(10, 0, 200, 20), ProposedViewSize::unspecified(), subviews, cache);
        // Centring 250 in 200 would give 10 - 25 = -15; the row stays at the bounds' left edge
        // instead.
        EXPECT_DOUBLE_EQ(child->frame.minX(), 10);
        centred->placeSubviews(Rect(10, 0, 300, 20), ProposedViewSize::unspecified(), subviews, cache);
        // Now there is room to spare, so centring applies again: 10 + (300 - 250) / 2 = 35.
        EXPECT_DOUBLE_EQ(child->frame.minX(), 35);
    }
    // Bottom guide: a 10-high subview in a 40-high row sits 30 down.
    auto flow = std::make_shared<FlowLayout>(0, 0, VerticalAlignment::bottom);
    auto probe = std::make_shared<CacheProbe>(flow);
    HeadlessHost host(atOrigin(layout(probe, {sized(50, 40, "tall"), Color::red | frame({.width = 10}) | frame(FlexibleFrame{.maxHeight = 10}) | accessibilityIdentifier("short")}), 200, 100),
                      window(200, 100));
    expectRect(host.frame("short"), Rect(50, 30, 10, 10));
    // Same width, another height: the cached arrangement.
    auto& byWidth = probe->as<FlowLayout::Cache>().layoutInfoByProposedWidth;
    const FlowLayout::LayoutInfo* before = &byWidth.at(200.0);
    host.graph().sizeThatFits({200.0, 17.0});
    // The entry is still at the same address after a proposal with height 17, so height is not
    // part of the key.
    EXPECT_EQ(&byWidth.at(200.0), before);
}

// Builds the row used by the tests below, centred vertically with a spacing of 8. A caller that
// wants to read the cache passes probeOut and receives the probe.
View equalRow(std::vector<View> children, std::shared_ptr<CacheProbe>* probeOut = nullptr) {
    auto probe = std::make_shared<CacheProbe>(std::make_shared<EqualWidthHStack>(VerticalAlignment::center, 8.0));
    if (probeOut) *probeOut = probe;
    return layout(probe, std::move(children));
}

TEST(LayoutsTests, EqualWidthStackGivesEverySubviewTheWidestWidth) {
    struct Case {
        const char* name;
        std::optional<double> proposed;
        Size size;
        double slot;
        double secondX;
    };
    // The widest natural width is 70, so two slots and the gap take 70 + 8 + 70 = 148, and extra
    // room is not used. For 100 the slot width is found by halving a range, and the last probe
    // that fitted wins. That makes the result 44.125 and not the exact 46 that would fill the row.
    for (auto c : {Case{"natural", std::nullopt, {148, 20}, 70, 78}, Case{"wide enough", 148.0, {148, 20}, 70, 78},
                   Case{"wider", 300.0, {148, 20}, 70, 78},
                   // Probes 35.5 (79 fits), 52.75 (113.5), 44.125 (96.25 fits), 48.4375 (104.875).
                   Case{"narrowed", 100.0, {96.25, 20}, 44.125, 52.125}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CacheProbe> probe;
        HeadlessHost host(atOrigin(equalRow({shrinkable(40, 20, "a"), shrinkable(70, 10, "b")}, &probe) |
                                       frame({.width = c.proposed, .alignment = Alignment::topLeading}),
                                   400, 40),
                          window(400, 40));
        EXPECT_EQ(measure(equalRow({shrinkable(40, 20, "a"), shrinkable(70, 10, "b")}), {c.proposed, 40.0}), c.size);
        // A subview narrower than its slot is centred in it.
        Rect a = host.frame("a");
        // The centre is checked because a keeps its natural 40 in a wider slot: in a slot of
        // 44.125 its centre lies at 22.0625.
        EXPECT_NEAR(a.minX() + a.width() / 2, c.slot / 2, 1e-9);
        EXPECT_NEAR(host.frame("b").minX(), c.secondX, 1e-9);
        EXPECT_NEAR(host.frame("b").width(), c.slot, 1e-9);
        // An entry for width 100 may exist only in the narrowed case; the other cases never
        // propose that width.
        EXPECT_EQ(probe->as<EqualWidthHStack::Cache>().byProposedWidth.contains(100.0), c.proposed == 100.0);
    }
    // A 40-wide fixed subview in a 70 slot: x = 15.
    HeadlessHost fixed(atOrigin(equalRow({sized(40, 20, "a"), sized(70, 10, "b")}), 400, 40), window(400, 40));
    EXPECT_NEAR(fixed.frame("a").minX(), 15, 1e-9);
}

TEST(LayoutsTests, EqualWidthStackIgnoredFlexibleAndAlignedSubviews) {
    // An ignored flexible third subview takes what is left of 300.
    HeadlessHost flexible(atOrigin(equalRow({sized(40, 20, "a"), sized(70, 10, "b"),
                                             Color::blue | equalWidthHStackIgnored(true) | frame({.height = 5}) |
                                                 accessibilityIdentifier("rest")}) |
                                       frame({.width = 300, .alignment = Alignment::topLeading}),
                                   400, 40),
                          window(400, 40));
    // Measured on its own, the row reports the whole 300, because the flexible subview absorbs the
    // remainder, while the height still comes from the 20-high subview.
    EXPECT_EQ(measure(equalRow({sized(40, 20, "a"), sized(70, 10, "b"), Color::blue | equalWidthHStackIgnored(true) | frame({.height = 5})}),
                      {300.0, 40.0}),
              (Size{300, 20}));
    // Two slots of 70 and two gaps of 8 end at 156, which leaves 144 of the 300. The 5-high view
    // is centred in the 20-high row at 7.5.
    expectRect(flexible.frame("rest"), Rect(156, 7.5, 144, 5));
    // An ignored fixed subview keeps its width and never raises the row.
    HeadlessHost ignored(atOrigin(equalRow({sized(40, 20, "a"), sized(30, 50, "wide") | equalWidthHStackIgnored(true)}), 400, 60),
                         window(400, 60));
    // The slot width comes from the first subview alone, and the ignored one adds its own 30. Its
    // height of 50 does not count, so the row stays 20 high.
    EXPECT_EQ(measure(equalRow({sized(40, 20, "a"), sized(30, 50, "wide") | equalWidthHStackIgnored(true)}),
                      ProposedViewSize::unspecified()),
              (Size{40 + 8 + 30, 20}));
    EXPECT_NEAR(ignored.frame("wide").minX(), 48, 1e-9);
    // Alignment values place a subview at the edges of its slot.
    HeadlessHost aligned(atOrigin(equalRow({sized(10, 10, "lead") | equalWidthHStackAlignment(HorizontalAlignment::leading),
                                            sized(10, 10, "trail") | equalWidthHStackAlignment(HorizontalAlignment::trailing),
                                            sized(70, 10, "wide")}),
                                  400, 40),
                         window(400, 40));
    EXPECT_NEAR(aligned.frame("lead").minX(), 0, 1e-9);
    // The second slot runs from 78 to 148, and the trailing alignment puts the subview's right
    // edge at its end.
    EXPECT_NEAR(aligned.frame("trail").maxX(), 70 + 8 + 70, 1e-9);
}

// Right to left the slots run from the right edge, and a slot's leading
// and trailing alignment are its right and left.
TEST(LayoutsTests, EqualWidthStackRunsFromTheRightRightToLeft) {
    auto options = window(400, 40);
    // The direction has to be set before the host is created, since the host lays out with the
    // options it is given.
    options.layoutDirection = LayoutDirection::rightToLeft;
    HeadlessHost host(atOrigin(equalRow({sized(10, 10, "lead") | equalWidthHStackAlignment(HorizontalAlignment::leading),
                                         sized(10, 10, "trail") | equalWidthHStackAlignment(HorizontalAlignment::trailing),
                                         sized(70, 10, "wide")}),
                               400, 40),
                      options);
    EXPECT_NEAR(host.frame("lead").maxX(), 400, 1e-9);
    // The second slot covers 252 to 322. Its trailing side is the left one here, so the subview
    // starts at 252.
    EXPECT_NEAR(host.frame("trail").minX(), 400 - 70 - 8 - 70, 1e-9);
    // The third slot starts after three widths and two gaps, counted from the right: 400 - 210 -
    // 16 = 174.
    expectRect(host.frame("wide"), Rect(400 - 3 * 70 - 2 * 8, 0, 70, 10));
}

TEST(LayoutsTests, EqualWidthStackReportsTheNaturalSizeWhenNothingNarrowerFits) {
    // Subviews that cannot shrink: no probe fits, the row overflows.
    HeadlessHost rigid(equalRow({sized(40, 20, "a"), sized(70, 10, "b")}), window(400, 40));
    // The answer of 148 exceeds the proposed 100, so a parent must not assume that the row fits
    // what it offered.
    EXPECT_EQ(rigid.graph().sizeThatFits({100.0, 40.0}), (Size{148, 20}));
    // Every subview ignored: an empty search range, the natural size.
    HeadlessHost allIgnored(equalRow({sized(40, 20, "a") | equalWidthHStackIgnored(true),
                                      sized(70, 10, "b") | equalWidthHStackIgnored(true)}),
                            window(400, 40));
    // The natural widths and the gap add up to 40 + 8 + 70 = 118. The height is 0 because ignored
    // subviews do not contribute to it.
    EXPECT_EQ(allIgnored.graph().sizeThatFits({50.0, 40.0}), (Size{118, 0}));
    HeadlessHost none(equalRow({}), window(10, 10));
    EXPECT_EQ(none.graph().sizeThatFits({50.0, 40.0}), (Size{}));
}

TEST(LayoutsTests, MaxWidthStackAndFullWidthScaledHeight) {
    // The arguments are the spacing of 8 and the widest a subview may become, 100.
    auto maxWidth = std::make_shared<MaxWidthHStack>(8.0, 100.0);
    HeadlessHost row(atOrigin(layout(maxWidth, {shrinkable(60, 20, "a"), shrinkable(140, 10, "b")}), 400, 40), window(400, 40));
    // The three proposals must give one answer: a keeps 60, b is cut from 140 to 100, and with the
    // gap this makes 168.
    for (auto p : {ProposedViewSize::unspecified(), ProposedViewSize(10.0, 10.0), ProposedViewSize(500.0, 500.0)})
        EXPECT_EQ(measure(layout(maxWidth, {shrinkable(60, 20, "a"), shrinkable(140, 10, "b")}), p), (Size{168, 20}));
    // Subviews keep their own widths here instead of sharing one, so b starts at 60 + 8 = 68.
    EXPECT_NEAR(row.frame("b").midX(), 68 + 50, 1e-9);
    EXPECT_NEAR(row.frame("b").width(), 100, 1e-9);
    EXPECT_NEAR(row.frame("b").midY(), 10, 1e-9);  // centred on the bounds' mid-line
    HeadlessHost empty(layout(maxWidth, {}), window(10, 10));
    EXPECT_EQ(empty.graph().sizeThatFits(ProposedViewSize::unspecified()), (Size{}));

    // A ratio of zero or less cannot be used as a divisor for the height, so it is replaced by 1.
    EXPECT_EQ(FullWidthScaledHeightLayout(0).aspectRatio(), 1);
    EXPECT_EQ(FullWidthScaledHeightLayout(-2).aspectRatio(), 1);
    auto scaled = std::make_shared<FullWidthScaledHeightLayout>(2);
    HeadlessHost one(atOrigin(layout(scaled, {greedy("child")}), 300, 300), window(300, 300));
    // The height is the width divided by the ratio: 300 / 2 = 150.
    EXPECT_EQ(measure(layout(scaled, {greedy("child")}), {300.0, std::nullopt}), (Size{300, 150}));
    // The window offers a height of 300 as well, but the child still gets 150, so the proposed
    // height has no influence.
    expectRect(one.frame("child"), Rect(0, 0, 300, 150));
    HeadlessHost two(layout(scaled, {greedy("a"), greedy("b")}), window(300, 300));
    // With two children the ratio is not applied: the height of 50 is returned as proposed and the
    // missing width becomes 10.
    EXPECT_EQ(two.graph().sizeThatFits({std::nullopt, 50.0}), (Size{10, 50}));
    HeadlessHost natural(layout(scaled, {sized(80, 5, "c")}), window(300, 300));
    // With no width proposed, the child's own width of 80 is used and the height follows as 80 / 2
    // = 40; the child's height of 5 is ignored.
    EXPECT_EQ(natural.graph().sizeThatFits(ProposedViewSize::unspecified()), (Size{80, 40}));
    HeadlessHost nothing(layout(scaled, {}), window(300, 300));
    EXPECT_EQ(nothing.graph().sizeThatFits(ProposedViewSize::unspecified()), (Size{}));
}

}  // namespace layouts_tests
