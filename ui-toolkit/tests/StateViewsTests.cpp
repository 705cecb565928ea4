// Observable view state, the polling view on the virtual clock and the
// request-state view.

#include <gtest/gtest.h>

#include "nvk/MainExecutor.h"
#include "nvk/ObservableValue.h"
#include "nvk/PollingView.h"
#include "nvk/RequestStateView.h"
#include "nvk/ui/Button.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Text.h"

using namespace nvk;
using namespace nvk::ui;

namespace state_views_tests {

// Counts body evaluations per view. The views keep a plain pointer to it, so a test must declare
// it before the host, which is then destroyed first.
struct Evaluations {
    int owner = 0;
    int reader = 0;
    int bystander = 0;
    // Empty until the owner's body has run; afterwards the test writes through this handle from
    // outside the tree.
    std::optional<ObservableValue<int>> value;
};

struct ValueReader {
    ObservableValue<int> value;
    Evaluations* counts;
    View body() const {
        ++counts->reader;
        // Calling get() inside the body is what makes this view depend on the value.
        return Text(std::to_string(value.get())) | accessibilityIdentifier("value");
    }
};
struct Bystander {
    ObservableValue<int> value;  // held, never read
    Evaluations* counts;
    View body() const {
        ++counts->bystander;
        return Text("bystander");
    }
};
// Creates the value and passes it on without reading it, so a change must not evaluate this body
// again.
struct Owner {
    int initial;
    Evaluations* counts;
    View body(ViewContext& ctx) const {
        ++counts->owner;
        auto value = observableValue(ctx, initial);
        counts->value = value;
        return VStack({View(ValueReader{value, counts}), View(Bystander{value, counts})});
    }
};

TEST(StateViewsTests, ObservableValueReEvaluatesOnlyReadersAndOnlyOnChange) {
    Evaluations counts;
    HeadlessHost host(View(Owner{1, &counts}));
    // Taken after the host has evaluated the tree once, so the checks below compare against the
    // first build, not against zero.
    auto before = counts;
    counts.value->set(1);  // equal: nothing is written
    host.update();
    counts.value->binding().set(1);  // equal through the binding: stored silently
    host.update();
    EXPECT_EQ(counts.reader, before.reader);
    counts.value->set(2);
    host.update();
    EXPECT_EQ(host.element("value")->label, "2");
    // The counts are compared with the first snapshot throughout: one real change gives +1 here,
    // and the second, through the binding, gives +2 in total.
    EXPECT_EQ(counts.reader, before.reader + 1);
    EXPECT_EQ(counts.owner, before.owner);
    EXPECT_EQ(counts.bystander, before.bystander);
    counts.value->binding().set(3);
    host.update();
    EXPECT_EQ(counts.reader, before.reader + 2);
    // A new description with another initial value keeps the stored one.
    host.graph().setRoot(View(Owner{9, &counts}));
    host.update();
    EXPECT_EQ(host.element("value")->label, "3");
}

// Runs the polling view on the shared executor with a virtual clock, so that time moves only when
// a test advances it.
class PollingViewTests : public ::testing::Test {
protected:
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        // Pending work is drained while the clock is still virtual; the executor is shared, so the
        // real clock must be back before other tests use it.
        main.runUntilIdle();
        main.useRealClock();
    }
    View polling(int value, Duration interval) {
        // The callback holds its own reference to the counter instead of the fixture, so the
        // counter lives as long as any view that may still tick.
        auto ticks = ticks_;
        return View(PollingView<int>(value, interval, [](const int& v) { return Text(std::to_string(v)) | accessibilityIdentifier("shown"); },
                                     [ticks] { ++*ticks; }));
    }
    std::string shown(HeadlessHost& host) {
        host.update();
        return host.element("shown")->label;
    }
    void advance(HeadlessHost& host, Duration d) {
        // Advancing the clock only runs the work that is due; the update then brings the changed
        // state into the tree that the test reads.
        main.advance(d);
        host.update();
    }
    MainExecutor& main = MainExecutor::shared();
    std::shared_ptr<int> ticks_ = std::make_shared<int>(0);
};

// Timeline: the view appears at 0 s and ticks (1). Inputs 1 and 2 arrive at 0.2 s, and the tick at
// 1 s (2) shows 2, so 1 is never seen. Input 3 arrives at 1.1 s; at 1.9 s the view still shows 2,
// and the tick at 2 s (3) shows 3. Ticks keep to the interval and are not moved by new input.
TEST_F(PollingViewTests, AdoptsOnAppearThenOncePerIntervalShowingOnlyTheLatestChange) {
    HeadlessHost host(polling(0, Duration::seconds(1)));
    EXPECT_EQ(shown(host), "0");  // before the first adoption: the input
    main.runUntilIdle();
    EXPECT_EQ(*ticks_, 1);
    advance(host, Duration::milliseconds(200));
    host.graph().setRoot(polling(1, Duration::seconds(1)));
    host.graph().setRoot(polling(2, Duration::seconds(1)));
    EXPECT_EQ(shown(host), "0");
    advance(host, Duration::milliseconds(800));  // the tick at 1 s
    EXPECT_EQ(*ticks_, 2);
    EXPECT_EQ(shown(host), "2");
    advance(host, Duration::milliseconds(100));
    host.graph().setRoot(polling(3, Duration::seconds(1)));  // just after a tick
    advance(host, Duration::milliseconds(800));
    EXPECT_EQ(shown(host), "2");
    advance(host, Duration::milliseconds(100));  // a full interval after the tick
    EXPECT_EQ(shown(host), "3");
    EXPECT_EQ(*ticks_, 3);
    // A new interval restarts the loop with an immediate tick.
    host.graph().setRoot(polling(3, Duration::seconds(5)));
    // The clock is not advanced here, so the fourth tick can only come from the restarted loop.
    main.runUntilIdle();
    host.update();
    EXPECT_EQ(*ticks_, 4);
}

TEST_F(PollingViewTests, ZeroOrNegativeIntervalFollowsTheValueAtOnceWithoutTicks) {
    // The counter belongs to the fixture and is shared by both rounds, hence the reset at the
    // start of each.
    for (auto interval : {Duration::seconds(0), Duration::seconds(-2)}) {
        *ticks_ = 0;
        HeadlessHost host(polling(0, interval));
        main.runUntilIdle();
        host.graph().setRoot(polling(5, interval));
        // No time has passed since the new root was set: an update alone is enough to show the
        // input.
        EXPECT_EQ(shown(host), "5");
        host.graph().setRoot(polling(6, interval));
        EXPECT_EQ(shown(host), "6");
        // Long enough for a tick to show up if a loop were running.
        advance(host, Duration::seconds(10));
        EXPECT_EQ(*ticks_, 0);
    }
}

using IntState = RequestState<int>;

// All parts share one identifier, so a lookup finds whichever part is shown and its label tells
// which builder made it.
View part(const std::string& name) { return Text(name) | accessibilityIdentifier("part"); }

TEST(StateViewsTests, RequestStateViewShowsOnePartPerState) {
    auto error = std::make_shared<const Error>("Test", 1, "Went wrong");
    struct Case {
        const char* name;
        IntState state;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"idle", IntState(), "idle"},
        {"first load", IntState::loading(IntState::Loading::first()), "loading"},
        {"reload", IntState::loading(IntState::Loading::reloading(Reference<int>(3))), "reloading 3"},
        {"success", IntState::fromValue(4), "success 4"},
        // The value loaded before the failure is not shown.
        {"failure", IntState::Idle::failure(IntState::Loading::reloading(Reference<int>(3)), Reference<ErrorPtr>(error)),
         "error Went wrong"},
    };
    for (const auto& c : cases) {
        // The builders come in the order idle, loading, reloading, success, error, then the retry
        // action. Several look alike, so the distinct labels are what reveals a swapped pair.
        auto view = RequestStateView<int>::init(
            c.state, [] { return part("idle"); }, [] { return part("loading"); },
            [](const int& v) { return part("reloading " + std::to_string(v)); },
            [](const int& v) { return part("success " + std::to_string(v)); },
            [](const ErrorPtr& e, const std::function<void()>&) { return part("error " + e->description()); }, [] {});
        HeadlessHost host{View(view)};
        EXPECT_EQ(host.element("part")->label, c.shown) << c.name;
    }
}

TEST(StateViewsTests, RequestStateDefaultsReuseTheLoadingBuilderAndOfferRetry) {
    int builds = 0;
    auto loading = [&builds] {
        ++builds;
        return part("loading");
    };
    auto reloading = IntState::loading(IntState::Loading::reloading(Reference<int>(3)));
    auto view = RequestStateView<int>::initReloadingAsLoading(
        reloading, [] { return part("idle"); }, loading, [](const int&) { return part("success"); },
        [](const ErrorPtr&, const std::function<void()>&) { return part("error"); }, [] {});
    // Checked before any host exists: the initializer itself has already run the loading builder
    // twice, so builders run when the view is made, not when it is first shown.
    EXPECT_EQ(builds, 2);
    HeadlessHost host{View(view)};
    EXPECT_EQ(host.element("part")->label, "loading");

    int retries = 0;
    auto failed = IntState::fromError(std::make_shared<const Error>("Test", 2, "Offline"));
    auto withDefaults = RequestStateView<int>::initDefaultLoadingAndError(
        failed, [] { return part("idle"); }, [](const int&) { return part("success"); }, [&retries] { ++retries; });
    HeadlessHost errorHost(View(withDefaults), {.size = {300, 300}});
    std::vector<std::string> labels;
    for (const auto& e : errorHost.graph().accessibilityElements()) labels.push_back(e.label);
    // Comparing the whole list also fixes the reading order and shows that neither the idle nor
    // the success part is present.
    EXPECT_EQ(labels, (std::vector<std::string>{"Error", "Offline", "Retry"}));
    for (const auto& e : errorHost.graph().accessibilityElements())
        if (e.label == "Retry") {
            // Two clicks must give two retries: the first neither removes nor disables the button,
            // since the state passed in has not changed.
            errorHost.click(e.frame.center());
            errorHost.click(e.frame.center());
        }
    EXPECT_EQ(retries, 2);

    // The default error part: a description replaces the headline; no error, no detail line.
    struct Headline {
        RequestStateDefaultErrorPart part;
        std::vector<std::string> expected;
    };
    // The second part is given an error, but the false flag keeps its text, "Hidden", out of the
    // labels.
    for (const auto& [errorPart, expected] :
         std::vector<Headline>{{RequestStateDefaultErrorPart::initDescription("Nothing here", [] {}), {"Nothing here", "Retry"}},
                               {RequestStateDefaultErrorPart::init(std::make_shared<const Error>("T", 3, "Hidden"), false, [] {}),
                                {"Error", "Retry"}}}) {
        HeadlessHost h(View(errorPart), {.size = {300, 300}});
        std::vector<std::string> got;
        for (const auto& e : h.graph().accessibilityElements()) got.push_back(e.label);
        EXPECT_EQ(got, expected);
    }
    // The default loading part fills its container and centres the spinner.
    HeadlessHost spinner(View(RequestStateDefaultLoadingPart{}), {.size = {300, 200}});
    auto root = spinner.graph().root();
    auto nodes = LayoutPass::flatten(*root);
    // A fatal check, because front() on an empty list is undefined.
    ASSERT_FALSE(nodes.empty());
    // The first node in the flattened tree takes the host's full 300 × 200, not just the size of
    // the spinner.
    EXPECT_EQ(nodes.front()->frame, Rect(0, 0, 300, 200));
}

}  // namespace state_views_tests
