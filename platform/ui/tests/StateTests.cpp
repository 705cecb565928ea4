// Identity, state, observation and environment across re-evaluation.

#include <gtest/gtest.h>

#include "nvk/ui/Containers.h"
#include "nvk/ui/EnvironmentKeys.h"
#include "nvk/ui/HeadlessHost.h"
#include "nvk/ui/Lifecycle.h"
#include "nvk/ui/Modifiers.h"
#include "nvk/ui/Observation.h"
#include "nvk/ui/Text.h"
#include "nvk/MainExecutor.h"

#include <atomic>
#include <thread>

namespace state_tests {

using namespace nvk::ui;
// The view layer's Color, not the rich-text model's (nvk::Color).
using nvk::ui::Color;

// Shows its own counter; `out` receives a handle to it for the test.
struct Counter {
    std::string id;
    // Starts empty and is filled when `body` runs, so a test may dereference it only once a host
    // has evaluated the view. Each evaluation stores the handle again.
    std::shared_ptr<std::optional<State<int>>> out;
    View body(ViewContext& ctx) const {
        auto count = ctx.state(0);
        *out = count;
        // The counter's value becomes the element's label, which lets a test read state through
        // what is shown and not through the handle.
        return Text(id + "=" + std::to_string(count.get())) | accessibilityIdentifier(id);
    }
};

// `value()` needs an element with this id in the tree. Tests call this right after a write,
// without `host.update()`, so the lookup is also expected to bring pending changes in.
std::string label(HeadlessHost& host, const std::string& id) { return host.element(id).value().label; }

// Two separate observed values, so a write to one can be told apart from a write to the other.
struct Model {
    Observed<int> a{0};
    Observed<int> b{0};
};

struct ReadsA {
    std::shared_ptr<Model> model;
    // Compares the pointer, not the numbers behind it. Writing to `a` leaves two `ReadsA` values
    // equal, so a new evaluation has to come from the observed read in `body`.
    bool operator==(const ReadsA&) const = default;
    View body() const { return Text("a=" + std::to_string(model->a.get())) | accessibilityIdentifier("a"); }
};
struct ReadsB {
    std::shared_ptr<Model> model;
    bool operator==(const ReadsB&) const = default;
    View body() const { return Text("b=" + std::to_string(model->b.get())) | accessibilityIdentifier("b"); }
};
struct Screen {
    std::shared_ptr<Model> model;
    bool operator==(const Screen&) const = default;
    // Passes the model on without reading `a` or `b`, so a write to either should not evaluate
    // this body again.
    View body() const { return VStack({ReadsA{model}, ReadsB{model}}); }
};


// The count goes 0, 3, 4. Were the state made anew when the body runs again, `ctx.state(0)` would
// bring the label back to 0.
TEST(StateTests, StateSurvivesReevaluationAndRerendersItsView) {
    auto handle = std::make_shared<std::optional<State<int>>>();
    HeadlessHost host(Counter{"c", handle});
    EXPECT_EQ(label(host, "c"), "c=0");
    (*handle)->set(3);
    EXPECT_EQ(label(host, "c"), "c=3");
    (*handle)->mutate([](int& n) { ++n; });
    EXPECT_EQ(label(host, "c"), "c=4");
}

// State belongs to the branch that created it: leaving the branch ends it, and coming back starts
// a new one.
TEST(StateTests, ConditionalBranchSwitchDropsTheBranchState) {
    auto first = std::make_shared<std::optional<State<int>>>();
    auto flag = std::make_shared<std::optional<State<bool>>>();
    struct Root {
        std::shared_ptr<std::optional<State<int>>> first;
        std::shared_ptr<std::optional<State<bool>>> flag;
        View body(ViewContext& ctx) const {
            auto on = ctx.state(true);
            *flag = on;
            // Both branches show a `Counter` with the same id and the same slot, so `label(host,
            // "x")` finds whichever is shown, and the slot is overwritten by the branch evaluated
            // last.
            return If(on.get(), View(Counter{"x", first}), View(Counter{"x", first}) | padding(1));
        }
    };
    HeadlessHost host(Root{first, flag});
    // Copied out before the switch, because the other branch's `body` replaces what `first` holds.
    // The copy still refers to the first branch's state.
    auto oldState = **first;
    oldState.set(5);
    EXPECT_EQ(label(host, "x"), "x=5");

    (*flag)->set(false);
    EXPECT_EQ(label(host, "x"), "x=0");
    // Checked after the label lookup, since the branch is left when the pending change is
    // evaluated, not when `flag` is written.
    EXPECT_FALSE(oldState.isOwnerAlive());
    // A write through the dropped state is ignored.
    oldState.set(9);
    // The old handle can still be read and keeps its last value from before the drop, 5 and not 9.
    EXPECT_EQ(oldState.get(), 5);
    EXPECT_EQ(label(host, "x"), "x=0");

    (*flag)->set(true);
    // Neither 5 nor 9 comes back: the first branch is built again from its initial value.
    EXPECT_EQ(label(host, "x"), "x=0");
}

// Covers identity from two sides: keys that keep state with a child as it moves, and an explicit
// id that discards state when it changes.
TEST(StateTests, ExplicitIdResetsStateAndKeyedChildrenMoveWithTheirState) {
    auto s1 = std::make_shared<std::optional<State<int>>>();
    auto s2 = std::make_shared<std::optional<State<int>>>();
    auto order = std::make_shared<std::optional<State<std::vector<int>>>>();
    struct Root {
        std::shared_ptr<std::optional<State<int>>> s1, s2;
        std::shared_ptr<std::optional<State<std::vector<int>>>> order;
        View body(ViewContext& ctx) const {
            auto o = ctx.state(std::vector<int>{1, 2});
            *order = o;
            // The number is its own key and also picks the slot: 1 writes to `s1`, 2 to `s2`. The
            // handles therefore follow the key, not the position.
            return VStack(std::vector<View>{ForEach(o.get(), [](int i) { return i; },
                                                    [this](int i) { return Counter{"k" + std::to_string(i), i == 1 ? s1 : s2}; })});
        }
    };
    HeadlessHost host(Root{s1, s2, order});
    (*s1)->set(11);
    (*s2)->set(22);
    (*order)->set({2, 1});
    // With state matched by position, the swap to {2, 1} would give k1 the 22 and k2 the 11.
    EXPECT_EQ(label(host, "k1"), "k1=11");
    EXPECT_EQ(label(host, "k2"), "k2=22");
    // Shows that the order on screen did change, so the labels above were not checked on an
    // unmoved list.
    EXPECT_LT(host.frame("k2").minY(), host.frame("k1").minY());

    auto h = std::make_shared<std::optional<State<int>>>();
    auto key = std::make_shared<std::optional<State<int>>>();
    struct Keyed {
        std::shared_ptr<std::optional<State<int>>> h, key;
        View body(ViewContext& ctx) const {
            auto k = ctx.state(0);
            *key = k;
            // The `Counter` value is the same at each evaluation; the id around it is what changes
            // its identity.
            return View(Counter{"i", h}) | id(k.get());
        }
    };
    HeadlessHost keyed(Keyed{h, key});
    (*h)->set(7);
    EXPECT_EQ(label(keyed, "i"), "i=7");
    (*key)->set(1);
    // Changing the id from 0 to 1 makes this a new counter, so the 7 is gone.
    EXPECT_EQ(label(keyed, "i"), "i=0");
}

TEST(StateTests, ObservedWriteReevaluatesOnlyTheViewsThatReadIt) {
    auto model = std::make_shared<Model>();
    HeadlessHost host(Screen{model});
    // Taken after the host is built, so the first evaluations are left out of the differences
    // below.
    auto before = host.graph().bodyEvaluationCount();
    model->a.set(1);
    host.update();
    // The one evaluation is `ReadsA`; `Screen` and `ReadsB` did not read `a`.
    EXPECT_EQ(host.graph().bodyEvaluationCount() - before, 1u);
    EXPECT_EQ(label(host, "a"), "a=1");
    EXPECT_EQ(label(host, "b"), "b=0");

    before = host.graph().bodyEvaluationCount();
    model->b.set(2);
    // Two writes before one update are merged: one evaluation, which sees the last value, 3.
    model->b.set(3);
    host.update();
    EXPECT_EQ(host.graph().bodyEvaluationCount() - before, 1u);
    EXPECT_EQ(label(host, "b"), "b=3");

    // A property nobody reads re-evaluates nothing.
    before = host.graph().bodyEvaluationCount();
    model->a.peek();
    EXPECT_FALSE(host.graph().needsUpdate());
    host.update();
    EXPECT_EQ(host.graph().bodyEvaluationCount(), before);
}

TEST(StateTests, EnvironmentChangesReachOnlyReadersByKeyEquality) {
    struct Flag {
        using Value = int;
        static Value defaultValue() { return 0; }
        // Values equal by parity: 2 after 0 is no change.
        static bool equal(const Value& a, const Value& b) { return a % 2 == b % 2; }
    };
    struct Reader {
        // With no members, two readers are equal in every case. A new root holding a new `Reader`
        // gives no reason by itself to evaluate it, which leaves the environment as the cause
        // under test.
        bool operator==(const Reader&) const = default;
        View body(ViewContext& ctx) const {
            return Text("flag=" + std::to_string(ctx.environment<Flag>())) | accessibilityIdentifier("r");
        }
    };
    struct NonReader {
        bool operator==(const NonReader&) const = default;
        View body() const { return Text("static"); }
    };
    HeadlessHost host(VStack({Reader{}, NonReader{}}) | environment<Flag>(0));
    EXPECT_EQ(label(host, "r"), "flag=0");
    auto count = host.graph().bodyEvaluationCount();
    host.graph().setRoot(VStack({Reader{}, NonReader{}}) | environment<Flag>(2));
    // 0 and 2 have the same parity, so the key calls them equal. `Reader` is not evaluated and its
    // label stays at 0 although the root now supplies 2.
    EXPECT_EQ(host.graph().bodyEvaluationCount(), count);
    EXPECT_EQ(label(host, "r"), "flag=0");
    host.graph().setRoot(VStack({Reader{}, NonReader{}}) | environment<Flag>(3));
    // 3 is odd, so it differs from both earlier values. The count rises by one and not two because
    // `NonReader` does not read the key.
    EXPECT_EQ(host.graph().bodyEvaluationCount(), count + 1);
    EXPECT_EQ(label(host, "r"), "flag=3");
}

TEST(StateTests, NestedOverridesWinInTheirSubtree) {
    struct Probe {
        std::string id;
        View body(ViewContext& ctx) const {
            return Text(ctx.colorScheme() == ColorScheme::dark ? "dark" : "light") | accessibilityIdentifier(id);
        }
    };
    // `View(...)` lets the inner `colorScheme` apply to that probe alone. The dark scheme covers
    // the whole stack, and the nearer modifier wins for "inner".
    HeadlessHost host(VStack({Probe{"outer"}, View(Probe{"inner"}) | colorScheme(ColorScheme::light)}) |
                      colorScheme(ColorScheme::dark));
    EXPECT_EQ(label(host, "outer"), "dark");
    EXPECT_EQ(label(host, "inner"), "light");
}

TEST(StateTests, LifecycleActionsRunOutsideEvaluationInOrder) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto flag = std::make_shared<std::optional<State<int>>>();
    struct Root {
        std::shared_ptr<std::vector<std::string>> log;
        std::shared_ptr<std::optional<State<int>>> flag;
        View body(ViewContext& ctx) const {
            auto v = ctx.state(0);
            *flag = v;
            // The actions capture a copy of the pointer and not `this`, so they do not depend on
            // this view value still existing when they run.
            auto l = log;
            // Values 0 and 1 both keep "a", so the first write logs a change but no appearance.
            // The step to 2 swaps the branches.
            return If(v.get() < 2, Text("a") | onAppear([l] { l->push_back("appear a"); }) |
                                       onDisappear([l] { l->push_back("disappear a"); }),
                      Text("b") | onAppear([l] { l->push_back("appear b"); })) |
                   onChange<int>(v.get(), [l](const int& o, const int& n) {
                       l->push_back("change " + std::to_string(o) + "->" + std::to_string(n));
                   });
        }
    };
    HeadlessHost host(Root{log, flag});
    (*flag)->set(1);
    // Updating between the writes has each step reported by itself, as 0->1 and then 1->2.
    host.update();
    (*flag)->set(2);
    host.update();
    // A modifier's change action runs before the subtree inside it updates.
    EXPECT_EQ(*log, (std::vector<std::string>{"appear a", "change 0->1", "change 1->2", "disappear a", "appear b"}));
}

TEST(StateTests, GeometryChangeReportsFirstLayoutAndChangesOnly) {
    auto widths = std::make_shared<std::vector<double>>();
    auto w = std::make_shared<std::optional<State<double>>>();
    struct Root {
        std::shared_ptr<std::vector<double>> widths;
        std::shared_ptr<std::optional<State<double>>> w;
        View body(ViewContext& ctx) const {
            auto width = ctx.state(10.0);
            *w = width;
            auto out = widths;
            // The first function picks the value to watch, here the width, and the second receives
            // it when it is new.
            return Color::red | frame(width.get(), 5) |
                   onGeometryChange([](const GeometryProxy& g) { return g.size.width; },
                                    [out](const double& v) { out->push_back(v); });
        }
    };
    HeadlessHost host(Root{widths, w});
    (*w)->set(10.0);
    // Writing 10 over 10 leaves the width as it was, so nothing is added to the 10 from the first
    // layout; the later 20 adds one entry.
    host.update();
    (*w)->set(20.0);
    host.update();
    EXPECT_EQ(*widths, (std::vector<double>{10, 20}));
}

TEST(StateTests, ObservationTrackingOutsideViewsFiresOnce) {
    Model model;
    int fired = 0;
    // The first function reads `a` alone, so writing `b` does not fire. The first write to `a`
    // does, and the second finds the tracking already spent.
    auto tracker = withObservationTracking([&] { (void)model.a.get(); }, [&] { ++fired; });
    model.b.set(1);
    EXPECT_EQ(fired, 0);
    model.a.set(1);
    model.a.set(2);
    EXPECT_EQ(fired, 1);
}

// Shows a value kept outside the view layer, with the view's invalidator
// handed to its writer.
struct ExternalReader {
    // Atomic because a worker thread stores it while the main thread may load it in `body`. It is
    // neither state nor observed, so a store alone does not cause an evaluation.
    std::shared_ptr<std::atomic<int>> value;
    std::shared_ptr<std::optional<ViewInvalidator>> out;
    View body(ViewContext& ctx) const {
        *out = ctx.invalidator();
        return Text("v=" + std::to_string(value->load())) | accessibilityIdentifier("v");
    }
};

TEST(StateTests, InvalidatorReevaluatesFromAnyThreadWhileTheViewIsShown) {
    auto value = std::make_shared<std::atomic<int>>(0);
    auto invalidator = std::make_shared<std::optional<ViewInvalidator>>();
    HeadlessHost host(ExternalReader{value, invalidator});
    *value = 1;
    (**invalidator)();
    EXPECT_EQ(label(host, "v"), "v=1");

    // Off the main thread the view waits for the main executor's next turn.
    auto fromWorker = **invalidator;
    // The invalidator is captured by value, so the thread does not touch the slot that `body`
    // writes to.
    std::thread([value, fromWorker] {
        *value = 2;
        fromWorker();
    }).join();
    // The join guarantees that the store and the call are finished, so the old label means the
    // view has not been evaluated yet, not that the value is late.
    EXPECT_EQ(label(host, "v"), "v=1");
    nvk::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(label(host, "v"), "v=2");

    // Once the view has left the tree, calls change nothing.
    host.graph().setRoot(Text("gone"));
    host.update();
    // Counted after the new root has settled, so its own evaluations are not mistaken for an
    // effect of the calls below.
    const auto count = host.graph().bodyEvaluationCount();
    std::thread([fromWorker] { fromWorker(); }).join();
    fromWorker();
    // Runs whatever the worker's call may have queued; without it the count could look unchanged
    // just because the work was still waiting.
    nvk::MainExecutor::shared().runUntilIdle();
    host.update();
    EXPECT_EQ(host.graph().bodyEvaluationCount(), count);
}

}  // namespace state_tests
