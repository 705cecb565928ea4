// Lazily built lists, their rows' lifecycle, content-unavailable panels
// and navigation stacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "nvk/Cancellation.h"
#include "nvk/Error.h"
#include "nvk/MainExecutor.h"
#include "nvk/Sleep.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/DynamicTypeSize.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Layout.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/List.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Navigation.h"
#include "nvk/ui/Shapes.h"
#include "nvk/ui/Text.h"
#include "nvk/ui/ViewTask.h"

using namespace nvk;
using namespace nvk::ui;

namespace list_tests {

// Which rows exist now, and how often each appeared and started its task.
struct RowLog {
    // Rows that have appeared and not yet disappeared. The counters below only grow, so they keep
    // a row's history after it has left this set.
    std::set<int> live;
    std::map<int, int> appeared;
    std::map<int, int> tasksStarted;
    std::map<int, int> tasksCancelled;
};

// Every row is 40 points high with zero insets, so row i starts at 40 * i in the content and
// scroll distances convert directly into row numbers. The callbacks share ownership of the log,
// which lets them run after the caller's pointer is gone.
View numberedList(std::shared_ptr<RowLog> log, int count) {
    std::vector<int> data(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) data[static_cast<std::size_t>(i)] = i;
    // The first function gives each row its identity, here the number itself, which is also what
    // scrollTo takes. The second builds the row's view when the list needs it.
    return List(rows(data, [](int i) { return i; }, [log](int i) {
        return Rectangle{}.fill(Color::gray) | frame({.height = 40}) |
               listRowInsets(EdgeInsets{}) | accessibilityIdentifier("row" + std::to_string(i)) |
               onAppear([log, i] {
                   log->live.insert(i);
                   ++log->appeared[i];
               }) |
               onDisappear([log, i] { log->live.erase(i); }) | task([log, i]() -> Async<void> {
                   ++log->tasksStarted[i];
                   try {
                       // The hour keeps the task suspended for as long as the row exists. When the
                       // row goes, cancellation comes out of the sleep as a CancellationError, and
                       // the catch turns it into a count.
                       co_await sleep(Duration::seconds(3600));
                   } catch (const CancellationError&) {
                       ++log->tasksCancelled[i];
                   }
               });
    }));
}

// Runs the tests on the shared main executor with a virtual clock, so the rows' hour-long sleeps
// cost no real time and tasks advance only when a test runs the executor.
class ListTests : public ::testing::Test {
protected:
    void SetUp() override { main.useVirtualClock(); }
    // A test's host is already destroyed at this point, so work it left behind is drained first,
    // still on the virtual clock. The real clock must come back because other tests use the same
    // executor.
    void TearDown() override {
        main.runUntilIdle();
        main.useRealClock();
    }
    MainExecutor& main = MainExecutor::shared();
};

TEST_F(ListTests, ATenThousandRowListBuildsOnlyTheRowsNearTheViewport) {
    auto log = std::make_shared<RowLog>();
    // The viewport shows 400 / 40 = 10 rows, 0 to 9. Two more are built past the lower edge, and
    // none above, as the list is at its start.
    HeadlessHost host(numberedList(log, 10'000), {.size = {300, 400}});
    // Forty-point rows in 400 points, and the rows just past either edge.
    EXPECT_EQ(log->live, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    host.scroll({150, 200}, 0, 4000);  // row 100 at the top
    EXPECT_DOUBLE_EQ(host.frame("row100").minY(), 0);
    // With rows 100 to 109 in view, two extra rows exist on each side, 98 to 111.
    EXPECT_EQ(*log->live.begin(), 98);
    EXPECT_EQ(*log->live.rbegin(), 111);
    // Far more than the content's 400,000 points, so the offset has to stop at the end, where the
    // last row's bottom meets the viewport's at 400.
    host.scroll({150, 200}, 0, 1e9);
    EXPECT_EQ(*log->live.rbegin(), 9999);
    EXPECT_DOUBLE_EQ(host.frame("row9999").maxY(), 400);
    EXPECT_FALSE(host.element("row5000"));
}

TEST_F(ListTests, ARowScrolledOutAndBackAppearsAgainAndRestartsItsTask) {
    auto log = std::make_shared<RowLog>();
    HeadlessHost host(numberedList(log, 200), {.size = {300, 400}});
    // The task starts through the executor, so the queue has to run before its count can be
    // checked. The same holds after each scroll below.
    main.runUntilIdle();
    EXPECT_EQ(log->tasksStarted[0], 1);
    // 2000 points are 50 rows, which takes row 0 far beyond the few rows kept past the edge.
    host.scroll({150, 200}, 0, 2000);
    main.runUntilIdle();
    EXPECT_FALSE(log->live.count(0));
    EXPECT_EQ(log->tasksCancelled[0], 1);
    host.scroll({150, 200}, 0, -2000);
    main.runUntilIdle();
    EXPECT_TRUE(log->live.count(0));
    // The log outlives the row, so a second appearance adds to the first: two appearances and two
    // task starts for one identity.
    EXPECT_EQ(log->appeared[0], 2);
    EXPECT_EQ(log->tasksStarted[0], 2);
}

TEST_F(ListTests, ScrollToReachesARowThatWasNotBuilt) {
    auto log = std::make_shared<RowLog>();
    // Filled when the reader runs its builder, which has happened once the host is constructed.
    // It's an optional because no proxy exists before that.
    std::optional<ScrollViewProxy> proxy;
    HeadlessHost host(ScrollViewReader([&](const ScrollViewProxy& p) {
                          proxy = p;
                          return numberedList(log, 10'000);
                      }),
                      {.size = {300, 400}});
    // Row 5000 starts 200,000 points down and has no view yet, so the list must find it by its
    // identity. The update afterwards lays out the new position before the frame is read.
    proxy->scrollTo(5000, UnitPoint::top());
    host.update();
    EXPECT_DOUBLE_EQ(host.frame("row5000").minY(), 0);
}

TEST_F(ListTests, SectionsHaveHeadersAndRowsAreInsetAndSeparated) {
    // The identifier is on the text, inside the row's insets, so a frame's minX shows the leading
    // inset directly.
    auto row = [](const std::string& s) { return Text(s) | accessibilityIdentifier(s); };
    HeadlessHost host(List({ListSection{.header = Text("Fruit") | accessibilityIdentifier("h1"),
                                        .rows = rows({row("apple"), row("pear") | listRowSeparator(false), row("plum")})},
                            ListSection{.header = Text("Nuts") | accessibilityIdentifier("h2"),
                                        .rows = rows({row("hazel") | listRowInsets(EdgeInsets{0, 40, 0, 0})})}}),
                      {.size = {300, 400}});
    EXPECT_LT(host.frame("h1").maxY(), host.frame("apple").minY());
    EXPECT_LT(host.frame("plum").maxY(), host.frame("h2").minY());
    EXPECT_DOUBLE_EQ(host.frame("apple").minX(), kDefaultListRowInsets.leading);
    // The row's own insets replace the default ones rather than adding to them: the leading edge
    // is at 40 exactly.
    EXPECT_DOUBLE_EQ(host.frame("hazel").minX(), 40);
    // Separators below apple only: pear hides its own, plum and hazel end their sections.
    std::vector<double> lines;
    // Separators carry no identifier, so they are picked out of the drawing as filled paths at
    // most half a point high.
    for (const auto& item : host.graph().render().flattened())
        if (auto* f = std::get_if<draw::FillPath>(&item); f && f->path.boundingRect().height() <= 0.5)
            lines.push_back(f->path.boundingRect().minY());
    ASSERT_EQ(lines.size(), 1u);
    // The line takes up the last half point of the row, whose bottom is the text's bottom plus the
    // bottom inset.
    EXPECT_NEAR(lines[0], host.frame("apple").maxY() + kDefaultListRowInsets.bottom - 0.5, 1e-9);
}

// The separators a list drew, as their bounding rectangles, top to bottom.
std::vector<Rect> separators(HeadlessHost& host) {
    // Counts every fill at most 0.5 high as a separator, so the rows under test must not draw
    // anything that thin themselves.
    std::vector<Rect> lines;
    for (const auto& item : host.graph().render().flattened())
        if (auto* f = std::get_if<draw::FillPath>(&item); f && f->path.boundingRect().height() <= 0.5)
            lines.push_back(f->path.boundingRect());
    // Drawing order need not follow position, and callers index the result by row, so the lines
    // are sorted by their top edge.
    std::ranges::sort(lines, {}, &Rect::minY);
    return lines;
}

TEST_F(ListTests, ARowMovesItsSeparatorsLeadingEndInAsSet) {
    constexpr double kListWidth = 300;
    struct Case {
        LayoutDirection direction;
        std::optional<double> leading;
        double moved;  // how far in from the row's leading edge the line starts
    };
    // The same inset of 30 is tried in both directions to show that it is measured from the
    // leading edge, not from the left. With no value set, the line starts level with the row's
    // content.
    for (auto [direction, leading, moved] : std::vector<Case>{{LayoutDirection::leftToRight, 30, 30},
                                                             {LayoutDirection::rightToLeft, 30, 30},
                                                             {LayoutDirection::leftToRight, std::nullopt, 0}}) {
        auto row = [](const std::string& id) {
            return Rectangle{}.fill(Color::gray) | frame({.height = 20}) | accessibilityIdentifier(id);
        };
        HeadlessHost host(List({ListSection{.rows = rows({row("apple") | listRowSeparatorLeading(leading), row("pear"),
                                                          row("plum")})}}),
                          {.size = {kListWidth, 400}, .layoutDirection = direction});
        const auto lines = separators(host);
        // Three rows in one section give two lines, under "apple" and "pear"; the last row ends
        // the section and draws none.
        ASSERT_EQ(lines.size(), 2u);
        const Rect apple = host.frame("apple"), pear = host.frame("pear");
        const std::string name = std::string(direction == LayoutDirection::rightToLeft ? "right to left" : "left to right") +
                                 (leading ? ", moved" : ", default");
        if (direction == LayoutDirection::leftToRight) {
            EXPECT_NEAR(lines[0].minX(), apple.minX() + moved, 1e-9) << name;
            EXPECT_NEAR(lines[0].maxX(), kListWidth, 1e-9) << name << ": to the list's trailing edge";
            EXPECT_NEAR(lines[1].minX(), pear.minX(), 1e-9) << name << ": the next row's line is its own";
        } else {
            // Leading is on the right here, so the inset pulls in the line's maxX and its trailing
            // end runs to 0, the mirror of the branch above.
            EXPECT_NEAR(lines[0].maxX(), apple.maxX() - moved, 1e-9) << name;
            EXPECT_NEAR(lines[0].minX(), 0, 1e-9) << name << ": to the list's trailing edge";
            EXPECT_NEAR(lines[1].maxX(), pear.maxX(), 1e-9) << name << ": the next row's line is its own";
        }
    }
}

TEST_F(ListTests, ContentUnavailableViewShowsLabelDescriptionAndActions) {
    int retries = 0;
    HeadlessHost host(ContentUnavailableView("No results", "Try another search.", Button("Retry", [&] { ++retries; })),
                      {.size = {300, 300}});
    std::vector<std::string> labels;
    for (const auto& e : host.graph().accessibilityElements()) labels.push_back(e.label);
    // The order matters as well as the content: label, description, then the action.
    EXPECT_EQ(labels, (std::vector<std::string>{"No results", "Try another search.", "Retry"}));
    for (const auto& e : host.graph().accessibilityElements())
        if (e.label == "Retry") host.click(e.frame.center());
    EXPECT_EQ(retries, 1);
}

TEST_F(ListTests, TextSizeRangesClampTheUsersSize) {
    struct Case {
        DynamicTypeSize user;
        DynamicTypeSize seen;
    };
    for (auto [user, seen] : std::vector<Case>{{DynamicTypeSize::xSmall, DynamicTypeSize::small},
                                               {DynamicTypeSize::large, DynamicTypeSize::large},
                                               {DynamicTypeSize::accessibility3, DynamicTypeSize::xxLarge}}) {
        // Declared before the host, because Reader writes through a pointer to it whenever its
        // body runs.
        DynamicTypeSize read{};
        struct Reader {
            DynamicTypeSize* out;
            View body(ViewContext& ctx) const {
                *out = ctx.environment<DynamicTypeSizeKey>();
                return Text("x");
            }
        };
        // Environment values flow inwards, so the user's size, set outermost, reaches the range
        // first and Reader sees the clamped result: xSmall is raised to small, accessibility3
        // lowered to xxLarge.
        HeadlessHost host(View(Reader{&read}) | dynamicTypeSize(DynamicTypeSize::small, DynamicTypeSize::xxLarge) |
                          dynamicTypeSize(user));
        EXPECT_EQ(read, seen);
    }
}

// A value that links push onto the path; its type selects the destination that shows it.
struct Fruit {
    std::string name;
    bool operator==(const Fruit&) const = default;
};

}  // namespace list_tests

// A specialization of std::hash can't be declared inside list_tests, so that namespace is closed
// and reopened around it. It must come before the code that would instantiate it. Hashing the name
// alone agrees with ==, which compares just the name.
template <>
struct std::hash<list_tests::Fruit> {
    std::size_t operator()(const list_tests::Fruit& f) const { return std::hash<std::string>{}(f.name); }
};

namespace list_tests {

// Shows its count in its label, as in "root 1", so a test can tell from the label whether a view
// kept its state or was built afresh with 0.
struct Counter {
    std::string name;
    View body(ViewContext& ctx) const {
        auto n = ctx.state(0);
        return Button(Text(name + " " + std::to_string(n.get())), [n] { n.set(n.get() + 1); }) | accessibilityIdentifier(name);
    }
};

TEST_F(ListTests, NavigationStackPushesValuesThroughItsPathAndPops) {
    NavigationPath path;
    std::optional<std::string> title;
    std::shared_ptr<const NavigationActions> actions;
    // Hands the stack's navigation actions out of the view tree, so that the test can pop without
    // a button.
    struct Grab {
        std::shared_ptr<const NavigationActions>* out;
        View body(ViewContext& ctx) const {
            *out = ctx.environment<NavigationActionsKey>();
            return View();
        }
    };
    // The path belongs to the test, and the stack reaches it only through these two functions.
    // Changing it doesn't rebuild the view by itself, hence the setRoot calls after the push and
    // the pop.
    auto binding = Binding<NavigationPath>([&] { return path; }, [&](NavigationPath p) { path = std::move(p); });
    auto root = VStack({View(Counter{"root"}), NavigationLink("Show apple", Fruit{"apple"}) | accessibilityIdentifier("link"),
                        View(Grab{&actions})}) |
                navigationTitle("Fruit") | navigationDestination<Fruit>([](const Fruit& f) {
                    return View(Counter{f.name}) | navigationTitle(f.name);
                });
    HeadlessHost host(NavigationStack(binding, root) | onPreferenceChange<NavigationTitleKey>([&](const auto& t) { title = t; }),
                      {.size = {300, 300}});
    EXPECT_EQ(title, "Fruit");
    // Raises the root's count to 1 before the push, which gives the last check a state that a
    // rebuilt root would have lost.
    host.click(std::string("root"));
    EXPECT_EQ(host.element("root")->label, "root 1");
    host.click(std::string("link"));
    // The caller's path binding is written; re-render from it.
    ASSERT_EQ(path.size(), 1u);
    host.graph().setRoot(NavigationStack(binding, root) | onPreferenceChange<NavigationTitleKey>([&](const auto& t) { title = t; }));
    host.update();
    EXPECT_TRUE(host.element("apple"));
    EXPECT_EQ(title, "apple");
    // The root stays in the tree under the pushed view and is only hidden, which is how its state
    // can survive.
    EXPECT_TRUE(host.element("root")->isHidden);
    // The pop writes the shortened path through the binding. The tree shows it only after the next
    // setRoot and update.
    actions->pop();
    host.graph().setRoot(NavigationStack(binding, root) | onPreferenceChange<NavigationTitleKey>([&](const auto& t) { title = t; }));
    host.update();
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(host.element("apple"));
    EXPECT_EQ(title, "Fruit");
    EXPECT_EQ(host.element("root")->label, "root 1");  // the root kept its state
}

TEST_F(ListTests, NavigationLinksWithAViewPushItAndBackReturns) {
    // Takes the actions from its environment, so it pops whichever stack it was pushed onto. The
    // button holds its own copy of the pointer for the later click.
    struct Back {
        View body(ViewContext& ctx) const {
            auto actions = ctx.environment<NavigationActionsKey>();
            return Button(Text("Back"), [actions] { actions->pop(); }) | accessibilityIdentifier("back");
        }
    };
    auto root = NavigationLinkTo(Text("Details"), VStack({View(Counter{"details"}), View(Back{})})) |
                accessibilityIdentifier("link");
    // Without a binding the stack keeps its path itself, so pushes and pops show up without the
    // test setting a new root.
    HeadlessHost host(NavigationStack(root), {.size = {300, 300}});
    host.click(std::string("link"));
    ASSERT_TRUE(host.element("details"));
    EXPECT_TRUE(host.element("link")->isHidden);
    host.click(std::string("details"));
    // The pushed view has working state of its own: its count goes from 0 to 1 while it is on top.
    EXPECT_EQ(host.element("details")->label, "details 1");
    host.click(std::string("back"));
    EXPECT_FALSE(host.element("details"));
    EXPECT_FALSE(host.element("link")->isHidden);
}

}  // namespace list_tests
