// The toolkit's scrolling pieces: the fitted scroll view, the offset and
// metric readers, sticky headers, lazy views and availability modifiers.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "nvk/AvailabilityModifiers.h"
#include "nvk/FittedScrollView.h"
#include "nvk/LazyView.h"
#include "nvk/MetricReaders.h"
#include "nvk/StickyHeader.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/DynamicTypeSize.h"
#include "nvk/ui/GeometryReader.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Label.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/PlatformVersion.h"
#include "nvk/ui/ScrollView.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"

using namespace nvk;

namespace scrolling_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Leaves a trace of having been applied: the label turns up among the accessibility elements,
// where the test can look for it without comparing pixels.
struct OverflowMarker {
    View body(View content) const { return std::move(content) | accessibilityLabel("overflowing"); }
};

// The expected height is the smaller of content and cap, or the content's height when there is no
// cap. The modifier is expected only when the content is strictly taller than the cap: 300 against
// 200 gives height 200 with the modifier, while 200 against 200 gives 200 without it.
TEST(ScrollingTests, FittedScrollViewIsAsTallAsItsContentUpToTheCap) {
    struct Case {
        const char* name;
        double content;
        std::optional<double> maxHeight;
        bool withModifier;
        double expectedHeight;
        bool expectedOverflow;
    };
    const std::vector<Case> cases{
        {"shorter than the cap", 150, 200, true, 150, false},
        {"equal to the cap", 200, 200, true, 200, false},
        {"taller than the cap", 300, 200, true, 200, true},
        {"no cap", 300, std::nullopt, true, 300, false},
        {"no modifier", 300, 200, false, 200, false},
    };
    for (const auto& c : cases) {
        std::optional<AnyViewModifier> modifier;
        // Left empty in the last case, which shows that the cap still holds at 200 when there is
        // nothing to apply on overflow.
        if (c.withModifier) modifier = AnyViewModifier(OverflowMarker{});
        auto fitted = FittedScrollView::init(c.maxHeight, modifier, [&] { return Color::blue | frame(100, c.content); });
        // The host is 500 points tall, more than the largest expected height of 300, so a limited
        // height comes from the cap and not from the window.
        HeadlessHost host(View(fitted) | accessibilityIdentifier("fitted"), {.size = {300, 500}});
        auto nodes = LayoutPass::flatten(*host.graph().root());
        // An assertion rather than an expectation, because front() on an empty list would be
        // undefined.
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_DOUBLE_EQ(nodes.front()->frame.height(), c.expectedHeight) << c.name;
        bool overflowing = false;
        for (const auto& e : host.graph().accessibilityElements()) overflowing = overflowing || e.label == "overflowing";
        EXPECT_EQ(overflowing, c.expectedOverflow) << c.name;
        // The rule itself, before any measurement: no height, no modifier.
        EXPECT_EQ(fitted.frameHeight(std::nullopt), std::nullopt);
    }
}

TEST(ScrollingTests, ScrollOffsetReaderFollowsTheContentAndTakesNoSpace) {
    // Starts at a value no scroll position here produces, so reading 0 after construction proves
    // that the reader wrote through the binding.
    double offset = 99;
    auto binding = Binding<double>([&] { return offset; }, [&](double v) { offset = v; });
    // The reader is the first child and the stack has no spacing, so a height of its own would
    // push the first row down from 0.
    std::vector<View> rows{View(ScrollOffsetReader{binding})};
    for (int i = 0; i < 10; ++i) rows.push_back(Color::gray | frame(100, 50) | accessibilityIdentifier("r" + std::to_string(i)));
    HeadlessHost host(ScrollView(VStack({.spacing = 0}, rows)), {.size = {200, 200}});
    EXPECT_DOUBLE_EQ(offset, 0);
    EXPECT_DOUBLE_EQ(host.frame("r0").minY(), 0);  // no space taken
    // Ten rows of 50 make 500 points in a 200-point viewport, which leaves 300 to scroll; 120 is
    // well inside that range. The offset is the content's position, so it goes negative as the
    // content moves up.
    host.scroll({100, 100}, 0, 120);
    EXPECT_DOUBLE_EQ(offset, -120);
    host.scroll({100, 100}, 0, -120);
    // Going past the top takes a gesture with phases. While it is held the offset turns positive,
    // by an amount the test leaves open, and ending the gesture brings it back to exactly 0.
    host.scroll({100, 100}, 0, 0, ScrollPhase::began);
    host.scroll({100, 100}, 0, -40, ScrollPhase::changed);  // pulled down past the top
    EXPECT_GT(offset, 0);
    host.scroll({100, 100}, 0, 0, ScrollPhase::ended);
    EXPECT_DOUBLE_EQ(offset, 0);
}

struct SpacingKey {
    using Value = double;
    static Value defaultValue() { return 12; }
};

TEST(ScrollingTests, ScaledMetricIsThePlainEnvironmentValue) {
    double read = 0;
    struct Reader {
        // The body is const, so the value read leaves the view through a pointer; the target has
        // to outlive the host.
        double* out;
        View body(ViewContext& ctx) const {
            *out = ScaledEnvironmentMetric<SpacingKey>{TextStyle::headline}.wrappedValue(ctx);
            return View();
        }
    };
    // The text size is raised far above the default and the metric names a text style, yet the 20
    // set in the environment must come back unscaled. The second host sets nothing and gets the
    // key's default of 12.
    HeadlessHost host(View(Reader{&read}) | environment<SpacingKey>(20.0) | dynamicTypeSize(DynamicTypeSize::accessibility5));
    EXPECT_DOUBLE_EQ(read, 20);
    HeadlessHost plain(View(Reader{&read}));
    EXPECT_DOUBLE_EQ(read, 12);
}

TEST(ScrollingTests, StickyHeaderSupportPublishesTheTopInsetPlusTheOffset) {
    // Appends the published top on each run of its body, so the last entry is the current value
    // however often the view is rebuilt. The published rectangle carries a position only, hence
    // the check for an empty size.
    struct Probe {
        std::vector<double>* seen;
        View body(ViewContext& ctx) const {
            seen->push_back(ctx.environment<ScrollViewContainerFrameKey>().minY());
            EXPECT_EQ(ctx.environment<ScrollViewContainerFrameKey>().size, Size{});
            return Color::gray;
        }
    };
    struct Container {
        double extra;
        std::vector<double>* seen;
        // The probe ignores the safe area, but stickyHeaderSupport is applied outside that
        // modifier and still sees the inset: 52 + 10 = 62.
        View body() const { return View(Probe{seen}) | ignoresSafeArea() | stickyHeaderSupport(extra); }
    };
    std::vector<double> seen;
    HeadlessHost host(View(Container{10, &seen}), {.size = {300, 300}, .safeAreaInsets = {52, 0, 0, 0}});
    EXPECT_DOUBLE_EQ(seen.back(), 62);
    // Changes the offset on the live host, so the test also covers publishing again: 52 + 0 = 52.
    host.graph().setRoot(View(Container{0, &seen}));
    host.update();
    EXPECT_DOUBLE_EQ(seen.back(), 52);
    // Without the modifier the top is 0; the default registration refuses.
    std::vector<double> bare;
    HeadlessHost none(View(Probe{&bare}));
    EXPECT_DOUBLE_EQ(bare.back(), 0);
    // With no host around, adding yields a null token, and removing has to accept a token it never
    // issued.
    EXPECT_EQ(AddStickyHeaderKey::defaultValue()(Text("x")), nullptr);
    RemoveStickyHeaderKey::defaultValue()(std::make_shared<int>(1));
}

// The scrolled distance is c = S - H, so H = 40 gives 50 - 40 = 10. Pinning needs c above 0 and at
// least the top inset t. Without bounce it ends once c exceeds T - b, with b the bottom inset.
// With bounce it lasts until c exceeds T, and past T - b the header moves by T - b - c: at c = 280
// that is 300 - 44 - 280 = -24.
TEST(ScrollingTests, PinningRulesByScrolledDistance) {
    struct Case {
        double H;  // the view's top; S = 50 and T = 300 throughout
        VerticalInsets insets;
        bool bounce;
        StickyHeaderPlacement expected;
    };
    const std::vector<Case> cases{
        {50, {0, 0}, false, {false, 0}},     // c = 0
        {40, {0, 0}, false, {true, 0}},      // c = 10
        {-250, {0, 0}, false, {true, 0}},    // c = 300
        {-251, {0, 0}, false, {false, 0}},   // c = 301
        {31, {20, 0}, false, {false, 0}},    // c = 19 < t
        {30, {20, 0}, false, {true, 0}},     // c = 20
        {-206, {0, 44}, true, {true, 0}},    // c = 256
        {-230, {0, 44}, true, {true, -24}},  // c = 280
        {-250, {0, 44}, true, {true, -44}},  // c = 300
        {-251, {0, 44}, true, {false, -45}}, // c = 301
        {-206, {0, 44}, false, {true, 0}},   // c = 256 = T - b
        {-207, {0, 44}, false, {false, 0}},  // c = 257
        {120, {0, 0}, true, {false, 0}},     // below the top: never
    };
    for (const auto& c : cases) {
        // The whole placement is compared, so the offset counts even when the header is not
        // pinned: bounce at c = 301 still reports -45.
        EXPECT_EQ(stickyHeaderPlacement(50, c.H, 300, c.insets, c.bounce), c.expected) << "H " << c.H << " bounce " << c.bounce;
    }
}

// A host recording registrations around a view with a sticky header.
struct Registrations {
    int added = 0;
    int removed = 0;
};
// Counts calls by wrapping the add and remove functions found in the environment and passing each
// call on. It must sit inside StickyHeaderHost, so that the functions it wraps are the host's and
// headers are still drawn.
View recordingHost(View content, std::shared_ptr<Registrations> log) {
    return std::move(content) | transformEnvironment<AddStickyHeaderKey>([log](AddStickyHeaderKey::Value& add) {
               // The copy is taken before the value is replaced; a wrapper that looked the
               // function up later would find itself and recurse without end.
               auto inner = add;
               add = [log, inner](AnyView v) {
                   ++log->added;
                   return inner(std::move(v));
               };
           }) |
           transformEnvironment<RemoveStickyHeaderKey>([log](RemoveStickyHeaderKey::Value& remove) {
               auto inner = remove;
               remove = [log, inner](const StickyHeaderToken& t) {
                   // Counts requests to remove, whatever token they carry, so a duplicate removal
                   // would show up in the total.
                   ++log->removed;
                   inner(t);
               };
           });
}

// The content is 100 + 300 + 600 = 1000 points tall, with the blue block from 100 to 400. In a
// 300-point viewport a scroll of y therefore puts the block y - 100 points past the top.
struct Page {
    bool disabled = false;
    // Becomes the header's identity, so a new number makes a pinned header register again even if
    // nothing else changed.
    int trigger = 0;
    bool shown = true;
    bool bounce = false;
    VerticalInsets insets{};
    bool bar = false;  // a red header 44 points tall, for its drawn position
    View body() const {
        std::vector<View> blocks{Color::gray | frame(300, 100)};
        if (shown)
            blocks.push_back(Color::blue | frame(300, 300) |
                             stickyHeader(disabled, ViewId(trigger), bounce, insets,
                                          [bar = bar] {
                                              if (bar) return Color::red | frame(300, 44) | accessibilityIdentifier("pinned");
                                              return Text("Pinned") | accessibilityIdentifier("pinned");
                                          }));
        // The long tail leaves 700 points of scrolling, enough to take the blue block, which ends
        // at 400, fully out of view.
        blocks.push_back(Color::gray | frame(300, 600));
        return ScrollView(VStack({.spacing = 0}, {Group(std::move(blocks))})) | stickyHeaderSupport(0);
    }
};

TEST(ScrollingTests, StickyHeaderRegistersWhileScrolledPastTheTopAndHostDrawsIt) {
    auto log = std::make_shared<Registrations>();
    // Every root built here shares one log, so the counts below are running totals across root
    // changes.
    auto make = [&](Page p) { return StickyHeaderHost(recordingHost(View(p), log)); };
    HeadlessHost host(make(Page{}), {.size = {300, 300}});
    EXPECT_FALSE(host.element("pinned"));
    host.scroll({150, 150}, 0, 150);  // the blue block is 50 points past the top
    ASSERT_TRUE(host.element("pinned"));
    EXPECT_DOUBLE_EQ(host.frame("pinned").minY(), 0);
    EXPECT_EQ(log->added, 1);
    // A new render trigger while pinned: removed, then added again.
    host.graph().setRoot(make(Page{.trigger = 1}));
    host.update();
    EXPECT_EQ(log->removed, 1);
    EXPECT_EQ(log->added, 2);
    // The total is now 450, which puts the block 350 points past the top, more than its height of
    // 300.
    host.scroll({150, 150}, 0, 300);  // scrolled out completely
    EXPECT_FALSE(host.element("pinned"));
    EXPECT_EQ(log->removed, 2);
    // Back to 200, or 100 points past the top, so the header is added a third time. That leaves
    // one live registration for the next step to remove.
    host.scroll({150, 150}, 0, -250);
    ASSERT_TRUE(host.element("pinned"));
    // Leaving while pinned removes the registration once.
    host.graph().setRoot(make(Page{.trigger = 1, .shown = false}));
    host.update();
    EXPECT_EQ(log->removed, 3);
    EXPECT_FALSE(host.element("pinned"));
    // Disabled: no overlay, no registration.
    auto quiet = std::make_shared<Registrations>();
    // A separate log starts from zero, so additions made by the first host cannot hide one made
    // here.
    HeadlessHost disabled(StickyHeaderHost(recordingHost(View(Page{.disabled = true}), quiet)), {.size = {300, 300}});
    disabled.scroll({150, 150}, 0, 150);
    EXPECT_EQ(quiet->added, 0);
}

TEST(ScrollingTests, ThePinnedCopyFollowsTheBounceOffsetAsTheViewScrollsOut) {
    // T = 300, b = 44; the blue block starts 100 points down the content.
    struct Step {
        double scrolledPast;        // c
        std::optional<double> offset;  // the pinned copy's; none: not pinned
    };
    // The steps go past the end and then back, because a header must also return at the right
    // offset when the view scrolls in again. At 300 it is still pinned though fully moved out; at
    // 301 it is gone.
    const Step steps[] = {{50, 0}, {256, 0}, {280, -24}, {290, -34}, {300, -44}, {301, std::nullopt}, {280, -24}, {100, 0}};
    HeadlessHost host(StickyHeaderHost(View(Page{.bounce = true, .insets = {0, 44}, .bar = true})),
                      {.size = {300, 300}, .scale = 1});
    // Samples one pixel on the vertical centre line, and a scale of 1 makes points and pixels
    // agree. The thresholds are loose but still exclude the blue block and the gray ones.
    auto redAt = [&](double y) {
        const RGBA p = host.render()->pixelAt({150, y});
        return p.red > 0.8 && p.green < 0.4 && p.blue < 0.4;
    };
    double scrolled = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.scrolledPast);
        // Scrolling takes a change, not a position, so the distance already covered is subtracted.
        // The first step scrolls 100 + 50 = 150, the second 100 + 256 - 150 = 206.
        host.scroll({150, 150}, 0, 100 + step.scrolledPast - scrolled);
        scrolled = 100 + step.scrolledPast;
        EXPECT_EQ(host.element("pinned").has_value(), step.offset.has_value());
        // The 44-point bar, moved up by the offset and clipped to its frame.
        const double visible = 44 + step.offset.value_or(-44);
        EXPECT_EQ(redAt(2), visible > 2);
        EXPECT_EQ(redAt(30), visible > 30);
    }
}

TEST(ScrollingTests, LazyViewsBuildOnlyWhenShown) {
    int built = 0;
    // Merely constructing the view must not run its closure, so it is made and never shown.
    LazyView never{[&] {
        ++built;
        return Text("x");
    }};
    (void)never;
    auto link = LazyNavigationLink::init(
        [&built] {
            ++built;
            return Text("Destination") | accessibilityIdentifier("destination");
        },
        [] { return Text("Open"); });
    // Drawing the link needs its label but not its destination, so the count stays at 0 until the
    // click and is then exactly 1, not one per layout.
    HeadlessHost host(NavigationStack(View(link) | accessibilityIdentifier("link")), {.size = {300, 200}});
    EXPECT_EQ(built, 0);
    host.click(std::string("link"));
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(host.element("destination"));
}

// A collection whose first index is not 0, as with a slice of a larger array. It shows that
// indices begin at startIndex instead of being counted from zero.
struct Slice {
    std::vector<std::string> items;
    std::size_t start;
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    std::size_t startIndex() const { return start; }
};

TEST(ScrollingTests, ForEachWithIndexPassesIndicesAndIdentifiesByUnorderedPairs) {
    using Record = ForEachWithIndexElement<std::size_t, std::string, UnorderedPairID>;
    std::vector<std::pair<std::size_t, std::string>> calls;
    auto content = [&calls](std::size_t i, const std::string& s) {
        calls.emplace_back(i, s);
        return Text(s);
    };
    // The element closure has already run when the constructor returns, once per element and in
    // order, so the calls can be compared straight away.
    HeadlessHost host(View(ForEachWithIndex<std::vector<std::string>, UnorderedPairID>{{"a", "b", "c"}, content, &Record::makeID}));
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::string>>{{0, "a"}, {1, "b"}, {2, "c"}}));
    calls.clear();
    // The slice starts at 5, so its two elements are passed with indices 5 and 6.
    HeadlessHost sliced(View(ForEachWithIndex<Slice, UnorderedPairID>{Slice{{"x", "y"}, 5}, content, &Record::makeID}));
    EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::string>>{{5, "x"}, {6, "y"}}));
    calls.clear();
    HeadlessHost empty(View(ForEachWithIndex<std::vector<std::string>, UnorderedPairID>{{}, content, &Record::makeID}));
    EXPECT_TRUE(calls.empty());

    // Sets: order does not matter, equal members make one.
    using Numbers = ForEachWithIndexElement<std::size_t, std::size_t, UnorderedPairID>;
    auto id = [](std::size_t index, std::size_t element) { return Numbers::makeID(Numbers{index, element, nullptr}); };
    EXPECT_EQ(id(1, 2), id(2, 1));
    // Equal identifiers must hash alike or unordered containers would treat them as different
    // keys, so the hash must ignore order too.
    EXPECT_EQ(std::hash<UnorderedPairID>{}(id(1, 2)), std::hash<UnorderedPairID>{}(id(2, 1)));
    EXPECT_EQ(id(3, 3), UnorderedPairID(ViewId(std::size_t{3}), ViewId(std::size_t{3})));
    // Folding 3 and 3 into one member must not make the pair match another that merely contains a
    // 3.
    EXPECT_FALSE(id(3, 3) == id(3, 4));
    EXPECT_EQ(Record::makeID(Record{0, "a", nullptr}), UnorderedPairID(ViewId(std::string("a")), ViewId(std::size_t{0})));
}

TEST(ScrollingTests, AvailabilityModifiersTakeTheirFallbacksBelowTheirLevel) {
    // Draws the view on a white 40-point square and returns the centre pixel. Expectations below
    // compare two probes, so they do not depend on exact colour values.
    auto probe = [](View v) {
        HeadlessHost host(std::move(v) | frame(40, 40), {.size = {40, 40}, .scale = 1, .background = Color::white});
        return host.render()->pixel(20, 20);
    };
    auto red = Rectangle{}.fill(Color::red);
    View clearView = Color::clear;
    {
        // Each version holds for its own block; the braces keep the two from overlapping.
        ScopedPlatformVersion v15({15, 0, 0});
        // No glass below 26; the shape background is drawn instead.
        EXPECT_EQ(probe(glassEffectIfAvailable(clearView, GlassIfAvailable::regular, Rectangle{})), probe(clearView));
        EXPECT_EQ(probe(shapeBackgroundBeforeGlass(clearView, Color::red, Rectangle{})), probe(red));
    }
    {
        ScopedPlatformVersion v26({26, 0, 0});
        GlassIfAvailable tinted{GlassIfAvailable::Kind::clear, Color::blue, true};
        // The expected colour comes from glassFill, the toolkit's own mapping, so the test checks
        // that the fill is applied and not which shade it has.
        EXPECT_EQ(probe(glassEffectIfAvailable(clearView, tinted, Rectangle{})),
                  probe(Rectangle{}.fill(glassFill(tinted))));
        // With no glass style given, the view stays as it was even where glass is available.
        EXPECT_EQ(probe(glassEffectIfAvailable(clearView, std::nullopt, Rectangle{})), probe(clearView));
        EXPECT_EQ(probe(shapeBackgroundBeforeGlass(clearView, Color::red, Rectangle{})), probe(clearView));
    }
    // Scroll targets: one view at a time from 15 on, `always` below it.
    struct Reader {
        ScrollTargetBehavior* out;
        View body(ViewContext& ctx) const {
            *out = ctx.environment<ScrollTargetBehaviorKey>();
            return View();
        }
    };
    for (auto [level, limit] : std::vector<std::pair<PlatformVersion, ScrollTargetBehavior::Limit>>{
             {{14, 2, 0}, ScrollTargetBehavior::Limit::always}, {{15, 0, 0}, ScrollTargetBehavior::Limit::alwaysByOne}}) {
        ScopedPlatformVersion v(level);
        ScrollTargetBehavior read;
        HeadlessHost host(scrollTargetBehaviorAlwaysByOne(View(Reader{&read})));
        EXPECT_EQ(read, ScrollTargetBehavior::viewAligned(limit));
    }
    // Section spacing has nothing to change on this platform.
    auto plain = Color::red | frame(10, 10);
    // Comparing descriptions covers the whole view tree, so a wrapper that draws nothing would be
    // noticed as well.
    EXPECT_EQ(listSectionSpacingIfAvailable(plain, ListSectionSpacingIfAvailable::custom(12)).desc(), plain.desc());

    // Labels visibility from 15: hidden shows a label's icon alone.
    auto showsTitle = [](View v) {
        HeadlessHost host(std::move(v));
        for (const auto& e : host.graph().accessibilityElements(false))
            if (e.label == "Title") return true;
        return false;
    };
    // At 14.2 even hidden leaves the title, since the modifier does nothing there. From 15 on
    // hidden removes it, while visible and automatic keep it.
    for (auto [level, visibility, shown] : std::vector<std::tuple<PlatformVersion, Visibility, bool>>{
             {{14, 2, 0}, Visibility::hidden, true},
             {{15, 0, 0}, Visibility::hidden, false},
             {{15, 0, 0}, Visibility::visible, true},
             {{15, 0, 0}, Visibility::automatic, true}}) {
        ScopedPlatformVersion v(level);
        EXPECT_EQ(showsTitle(Label("Title", "star") | labelsVisibilityIfAvailable(visibility)), shown)
            << level.major << " " << int(visibility);
    }
    // Shared toolbar backgrounds from 26; the content as it was before.
    const ToolbarContent items{{ToolbarItem{"a", ToolbarItemPlacement::automatic, Text("A")},
                                ToolbarItem{"b", ToolbarItemPlacement::status, Text("B")}}};
    // The same items go through both versions: at 15 they keep automatic, at 26 they take the
    // hidden that was asked for.
    for (int major : {15, 26}) {
        ScopedPlatformVersion v({major, 0, 0});
        for (const auto& item : sharedBackgroundVisibilityIfAvailable(items, Visibility::hidden).items)
            EXPECT_EQ(item.sharedBackgroundVisibility, major >= 26 ? Visibility::hidden : Visibility::automatic) << major;
    }
}

}  // namespace scrolling_tests
