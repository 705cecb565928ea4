// Children-aware, divided and spaced containers, the variadic root and the
// layout value types.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "nvk/LayoutValueTypes.h"
#include "nvk/VariadicView+Extensions.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/PlatformVersion.h"

using namespace nvk;
using namespace nvk::ui;

namespace containers_tests {

// The identifier is how the tests find a box again, and several boxes may share one, as the
// dividers do.
View box(double h, const std::string& id) { return Color::red | frame(20, h) | accessibilityIdentifier(id); }

// The same size as the frame that top() makes, so positions inside that frame are also window
// positions.
HeadlessHost::Options window() {
    HeadlessHost::Options o;
    o.size = {100, 200};
    return o;
}

// The identifiers of the host's elements from top to bottom, by frame.
std::vector<std::pair<std::string, Rect>> column(HeadlessHost& host) {
    std::vector<std::pair<std::string, Rect>> out;
    // Elements without an identifier are passed over, so wrappers and spacers do not disturb the
    // expected lists.
    for (auto& e : host.graph().accessibilityElements())
        if (!e.identifier.empty()) out.emplace_back(e.identifier, e.frame);
    // Sorting by position makes the result say what is drawn where, not how the tree is ordered.
    // The stable sort keeps the graph's order for elements that start at the same height.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.minY() < b.second.minY(); });
    return out;
}
std::vector<std::string> ids(HeadlessHost& host) {
    std::vector<std::string> out;
    for (auto& [id, r] : column(host)) out.push_back(id);
    return out;
}

// The zero-spacing stack lays several children out without gaps, and the top alignment makes the
// first start at y = 0; centred content would shift every expected position.
View top(View v) { return VStack({.spacing = 0}, {std::move(v)}) | frame({.width = 100, .height = 200, .alignment = Alignment::top}); }

// Each string serves as both the ForEach id and the accessibility identifier, so repeating a
// string makes children with equal ids.
View letters(const std::vector<std::string>& items) {
    return ForEach(items, [](const std::string& s) { return s; }, [](const std::string& s) { return box(10, s); });
}

// Counts what the content resolves to, not how many views were written: a ForEach of five is five
// children, and a false condition is none.
TEST(ContainersTests, ChildrenCountReaderAndEmptyConditionalContentSeeResolvedChildren) {
    struct Case {
        const char* name;
        View content;
        std::size_t count;
    };
    std::vector<Case> cases{{"nothing", View(), 0},
                            {"false if", If(false, [] { return box(10, "x"); }), 0},
                            {"empty ForEach", letters({}), 0},
                            {"ForEach of five", letters({"a", "b", "c", "d", "e"}), 5},
                            {"one view", box(10, "x"), 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A count that no case expects, so a reader whose closure never ran fails the check below.
        std::size_t seen = 99;
        HeadlessHost counted(ChildrenCountReader(c.content, [&seen](const VariadicChildren& children, std::size_t n) {
                                 EXPECT_EQ(children.size(), n);
                                 seen = n;
                                 return View();
                             }),
                             window());
        EXPECT_EQ(seen, c.count);
        // The same content goes through the conditional container, which must choose its closure
        // for one or more children and the fallback for none.
        HeadlessHost conditional(top(EmptyConditionalContent(
                                     c.content, [](const VariadicChildren&) { return box(5, "some"); }, box(5, "none"))),
                                 window());
        EXPECT_EQ(ids(conditional), (std::vector<std::string>{c.count ? "some" : "none"}));
    }
}

// Hands its insides to the test through shared pointers: the state that flips the order, the
// address of each cell's own state, and the number of appearances. The flag is optional because
// there is no state to hold until body has run.
struct Toggle {
    std::shared_ptr<std::optional<State<bool>>> flag;
    std::shared_ptr<std::map<std::string, const void*>> boxes;
    std::shared_ptr<int> appearances;
    View body(ViewContext& ctx) const {
        auto enabled = ctx.state(false);
        *flag = enabled;
        struct Cell {
            std::string id;
            std::shared_ptr<std::map<std::string, const void*>> boxes;
            std::shared_ptr<int> appearances;
            View body(ViewContext& c) const {
                // The value is never used. The address of the stored state stands for the cell's
                // identity: if the cell were rebuilt instead of moved, its state would be stored
                // anew.
                auto s = c.state(0);
                (*boxes)[id] = &s.get();
                // Counts appearances across all cells, so a cell removed and inserted again would
                // push the total past 3.
                return box(10, id) | onAppear([a = appearances] { ++*a; });
            }
        };
        std::vector<std::string> items{"A", "B", "C"};
        return top(ForEach(items, [](const std::string& s) { return s; },
                           [this](const std::string& s) { return Cell{s, boxes, appearances}; }) |
                   reversed(enabled.get()));
    }
};

TEST(ContainersTests, ReversedMovesChildrenWithTheirStateWhenToggled) {
    auto flag = std::make_shared<std::optional<State<bool>>>();
    auto boxes = std::make_shared<std::map<std::string, const void*>>();
    auto appearances = std::make_shared<int>(0);
    HeadlessHost host(Toggle{flag, boxes, appearances}, window());
    EXPECT_EQ(ids(host), (std::vector<std::string>{"A", "B", "C"}));
    // A copy, because the map is written again whenever a cell's body runs.
    auto before = *boxes;
    (*flag)->set(true);
    // The new order is read only after the host has processed the state change.
    host.update();
    EXPECT_EQ(ids(host), (std::vector<std::string>{"C", "B", "A"}));
    // Equal addresses mean that each letter kept its own state while its position changed; three
    // appearances mean that none was inserted a second time.
    EXPECT_EQ(*boxes, before);
    EXPECT_EQ(*appearances, 3);
    // One child or none: the same as the content.
    HeadlessHost one(top(box(10, "only") | reversed(true)), window());
    EXPECT_EQ(ids(one), (std::vector<std::string>{"only"}));
}

// Divided and Spaced on both sides of the 15.0 branch.
const PlatformVersion kVersions[] = {{14, 6, 0}, {15, 0, 0}, {15, 1, 0}};

// Runs every content on each platform version and compares the results, so that the two
// implementations cannot drift apart.
TEST(ContainersTests, DividedPutsADividerBetweenChildrenOnBothSidesOfTheBranch) {
    struct Case {
        const char* name;
        View content;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases{
        {"three", letters({"A", "B", "C"}), {"A", "divider", "B", "divider", "C"}},
        {"one", letters({"A"}), {"A"}},
        {"none", View(), {}},
        // Not last but with the last child's id: no divider after it.
        {"repeated last id", letters({"A", "C", "B", "C"}), {"A", "divider", "C", "B", "divider", "C"}},
    };
    for (auto& c : cases) {
        // Holds identifiers with frames, one column per version, so a difference in position shows
        // even where the order agrees.
        std::vector<std::vector<std::pair<std::string, Rect>>> results;
        for (auto version : kVersions) {
            SCOPED_TRACE(::testing::Message() << c.name << " on " << version.major << "." << version.minor);
            // Declared before the host so that the host is built, laid out and destroyed while
            // this version is in force.
            ScopedPlatformVersion level(version);
            HeadlessHost host(top(View(Divided{c.content, box(1, "divider")})), window());
            EXPECT_EQ(ids(host), c.expected);
            results.push_back(column(host));
        }
        // Two comparisons are enough for three versions: both sides of the branch match, and so do
        // the two versions on the newer side.
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[1], results[2]);
    }
}

// Starts with two letters and lets the test change the number from outside; i = 0 gives A, 1 gives
// B, and so on.
struct GrowingList {
    std::shared_ptr<std::optional<State<int>>> count;
    View body(ViewContext& ctx) const {
        auto n = ctx.state(2);
        *count = n;
        std::vector<std::string> items;
        for (int i = 0; i < n.get(); ++i) items.push_back(std::string(1, char('A' + i)));
        return top(View(Divided{letters(items), box(1, "divider")}));
    }
};

// Which child lacks a divider depends on the current count: growing from 2 to 3 must give B one,
// and shrinking to 1 must take away the one after A.
TEST(ContainersTests, DividedMovesTheMissingDividerToANewLastChild) {
    auto count = std::make_shared<std::optional<State<int>>>();
    HeadlessHost host(GrowingList{count}, window());
    EXPECT_EQ(ids(host), (std::vector<std::string>{"A", "divider", "B"}));
    (*count)->set(3);
    host.update();
    EXPECT_EQ(ids(host), (std::vector<std::string>{"A", "divider", "B", "divider", "C"}));
    (*count)->set(1);
    host.update();
    EXPECT_EQ(ids(host), (std::vector<std::string>{"A"}));
}

TEST(ContainersTests, SpacedPutsAGapAfterEveryChildButTheLast) {
    for (auto version : kVersions) {
        SCOPED_TRACE(::testing::Message() << version.major << "." << version.minor);
        ScopedPlatformVersion level(version);
        HeadlessHost host(top(View(Spaced{12, letters({"A", "B", "C", "D"})})), window());
        auto col = column(host);
        // Checked first because the loop below indexes four entries.
        ASSERT_EQ(col.size(), 4u);  // a ForEach of four is four children
        // Each child is 10 high and followed by a gap of 12, so the tops are at 0, 22, 44 and 66.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(col[i].second.minY(), 22.0 * static_cast<double>(i));
        // Spacing 0 still adds a spacer: two stack spacings between children.
        HeadlessHost zero(VStack({.spacing = 5}, {View(Spaced{0, letters({"A", "B"})})}), window());
        // The stack sees A, an empty spacer and B, and puts 5 on each side of the spacer: 5 + 0 +
        // 5 = 10.
        EXPECT_DOUBLE_EQ(zero.frame("B").minY() - zero.frame("A").maxY(), 10);
        HeadlessHost one(top(View(Spaced{12, letters({"A"})})), window());
        // An only child is the last one and gets no gap; starting at 0 shows that none is put
        // before it either.
        EXPECT_DOUBLE_EQ(one.frame("A").minY(), 0);
    }
}

// A root that passes its children through unchanged and adds one view of its own, enough to show
// that received and new views are treated alike.
class Doubling final : public VariadicMultiViewRoot {
public:
    View isolatedBody(const VariadicChildren& children) const override {
        std::vector<View> out;
        for (const auto& c : children) out.push_back(c.view);
        out.push_back(box(3, "footer"));
        return Group(std::move(out));
    }
};

// The enclosing stack must see three children, not one group: the root's output takes the place of
// the tree in the stack's own list.
TEST(ContainersTests, VariadicOutputsBecomeSeparateChildrenOfTheEnclosingStack) {
    auto root = std::make_shared<Doubling>();
    HeadlessHost host(top(VariadicTree(root, letters({"A", "B"}))), window());
    EXPECT_EQ(ids(host), (std::vector<std::string>{"A", "B", "footer"}));
    EXPECT_DOUBLE_EQ(host.frame("footer").minY(), 20);  // spliced: stacked as if written there
    // body(children) is exactly isolatedBody(children).
    VariadicChildren none;
    // Called with no children, both still return the footer's group. Only the kind of view is
    // compared, not its contents.
    EXPECT_EQ(root->body(none).desc()->typeKey(), root->isolatedBody(none).desc()->typeKey());
}

// FNV-1a over bytes, as the proposal hash feeds them.
std::size_t fnv(const std::vector<std::uint8_t>& bytes) {
    // The standard starting value of 64-bit FNV-1a; the multiplier in the loop is its standard
    // prime.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // The byte is mixed in before the multiplication, which is what sets FNV-1a apart from FNV-1.
    // The product wraps in unsigned arithmetic, as the hash requires.
    for (auto b : bytes) h = (h ^ b) * 0x100000001b3ULL;
    return static_cast<std::size_t>(h);
}
// The bytes one dimension adds to the hash: a single 0 when absent, otherwise a 1 and then the
// eight bytes of the double. The leading byte keeps an absent value apart from 0.0.
std::vector<std::uint8_t> fed(std::optional<double> v) {
    if (!v) return {0};
    std::vector<std::uint8_t> out{1};
    auto bits = std::bit_cast<std::uint64_t>(*v);
    // Shifting takes the low byte first on any machine. For 12.5, whose bits are
    // 0x4029000000000000, this gives 1, six zeros, 0x29 and 0x40.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return out;
}

TEST(ContainersTests, HashableProposedSizeComparesAndHashesMemberwise) {
    using H = HashableProposedSize;
    // Width comes before height, so (12.5, none) makes 9 + 1 = 10 bytes and ends with the 0 of the
    // absent height.
    auto bytes = [](std::optional<double> w, std::optional<double> h) {
        auto a = fed(w), b = fed(h);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    EXPECT_EQ(H(12.5, std::nullopt).hashValue(), fnv(bytes(12.5, std::nullopt)));
    EXPECT_EQ(H(std::nullopt, 3.0).hashValue(), fnv(bytes(std::nullopt, 3.0)));
    // Absent is a value of its own, different from zero here and from infinity below.
    EXPECT_NE(H(std::nullopt, 1.0), H(0.0, 1.0));
    EXPECT_EQ(H(0.0, 1.0), H(-0.0, 1.0));
    // Equal keys must hash alike, yet 0.0 and -0.0 differ in their sign bit. Hashing the raw bits
    // would break this, so the sign of zero has to be dropped first.
    EXPECT_EQ(H(0.0, 1.0).hashValue(), H(-0.0, 1.0).hashValue());
    EXPECT_NE(H(1.0, std::nullopt), H(1.0, kInfinity));
    std::unordered_map<H, int> map{{H(0.0, std::nullopt), 1}};
    EXPECT_TRUE(map.contains(H(-0.0, std::nullopt)));
    EXPECT_FALSE(map.contains(H(std::nullopt, std::nullopt)));
    // NaN is a key equal to itself, whatever its sign or payload.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(H(nan, 1.0), H(-nan, 1.0));
    EXPECT_EQ(H(nan, 1.0).hashValue(), H(-nan, 1.0).hashValue());
    EXPECT_NE(H(nan, 1.0), H(0.0, 1.0));
    EXPECT_NE(H(nan, std::nullopt), H(std::nullopt, std::nullopt));
    // The second insertion finds an equal key and adds nothing, so the map holds the zero key and
    // one NaN key. With ordinary NaN comparison there would be three entries.
    map.emplace(H(nan, std::nullopt), 2);
    map.emplace(H(nan, std::nullopt), 3);
    EXPECT_EQ(map.size(), 2u);
}

TEST(ContainersTests, SmallValueConstructors) {
    EXPECT_EQ((VerticalInsets{1, 2} + VerticalInsets{10, 20}), (VerticalInsets{11, 22}));
    struct InsetCase {
        EdgeInsets actual, expected;
    };
    // The four numbers are top, leading, bottom and trailing, so verticalHorizontal(1, 2) puts 1
    // in the first and third places and 2 in the others.
    for (auto c : {InsetCase{edge_insets::all(3), {3, 3, 3, 3}}, InsetCase{edge_insets::verticalHorizontal(1, 2), {1, 2, 1, 2}},
                   InsetCase{edge_insets::vertical(4), {4, 0, 4, 0}}, InsetCase{edge_insets::horizontal(5), {0, 5, 0, 5}},
                   InsetCase{edge_insets::zero, {0, 0, 0, 0}}, InsetCase{edge_insets::negated({1, 2, 3, 4}), {-1, -2, -3, -4}}})
        EXPECT_EQ(c.actual, c.expected);
    // The vertical total is top plus bottom, 1 + 3, and the horizontal one is leading plus
    // trailing, 2 + 4.
    EXPECT_EQ(edge_insets::verticalTotal({1, 2, 3, 4}), 4);
    EXPECT_EQ(edge_insets::horizontalTotal({1, 2, 3, 4}), 6);
    // Together these show that the corners run clockwise from the top left: the top pair comes
    // first, and the left pair is the first and the last.
    EXPECT_EQ(nvk::RectangleCornerRadii::topBottom(1, 2), (nvk::RectangleCornerRadii{1, 1, 2, 2}));
    EXPECT_EQ(nvk::RectangleCornerRadii::leftRight(1, 2), (nvk::RectangleCornerRadii{1, 2, 2, 1}));
    EXPECT_EQ(nvk::RectangleCornerRadii::topOnly(3), (nvk::RectangleCornerRadii{3, 3, 0, 0}));
    EXPECT_EQ(nvk::RectangleCornerRadii::bottomOnly(3), (nvk::RectangleCornerRadii{0, 0, 3, 3}));
    EXPECT_EQ(unit_points::centerUpperQuarter, (UnitPoint{0.5, 0.25}));
    // Measured from the top: an eighth up from the bottom is 1 - 0.125 = 0.875.
    EXPECT_EQ(unit_points::centerLowerEighth, (UnitPoint{0.5, 0.875}));
    // An unknown size class counts as not compact, so the two functions stay opposites even
    // without a value.
    EXPECT_FALSE(isCompact(std::nullopt));
    EXPECT_TRUE(isNotCompact(std::nullopt));
    EXPECT_TRUE(isCompact(UserInterfaceSizeClass::compact));
    EXPECT_TRUE(isNotCompact(UserInterfaceSizeClass::regular));
    EXPECT_TRUE(isRightToLeft(LayoutDirection::rightToLeft));
    EXPECT_FALSE(isRightToLeft(LayoutDirection::leftToRight));
}

}  // namespace containers_tests
