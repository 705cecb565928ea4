/*
 * Drives a request's state machine through its transitions, readers, mappings and texts. A state
 * is idle or loading: idle is initial, success or failure, and loading is first or reloading with
 * the previous value, which a failure remembers. Values and errors sit in references compared by
 * identifier, so the tests can tell an untouched value from an equal new one. The fixture builds
 * states from short names and prints them back, and the transition table joins those names with
 * named events. Loading has to start before a result is accepted; results reaching an idle state
 * change nothing.
 */
#include "nvk/RequestState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace nvk {
namespace request_state_tests {

using State = RequestState<std::int64_t>;

// The text is what `description()` gives back, so it shows up in state names as `R(x)` for "x".
ErrorPtr makeFailure(std::string text) {
    return std::make_shared<const Error>("Test", 1, std::move(text));
}
ErrorPtr cancellation() { return std::make_shared<const CancellationError>(); }
// A general `Error` that counts as cancelled by domain and code, not by its type, so both ways of
// recognising a cancellation are covered.
ErrorPtr urlCancelled() { return std::make_shared<const Error>(std::string(kURLErrorDomain), kURLErrorCancelled); }

// The references every row starts from.
struct Fixture {
    // Made anew for each fixture, so states holding `r` or `e` compare equal only when they come
    // from the same fixture or share its references.
    Reference<std::int64_t> r{1};
    Reference<ErrorPtr> e{makeFailure("old")};

    // Turns a table name into a state built on the shared `r` and `e`. An unknown name records a
    // failure without stopping the test and yields the initial state.
    State make(const std::string& name) const {
        if (name == "idle(initial)") return State::Idle::initial();
        if (name == "idle(success(r))") return State::Idle::success(r);
        if (name == "idle(failure(first, error: e))") return State::Idle::failure(State::Loading::first(), e);
        if (name == "idle(failure(reloading(r), error: e))") {
            return State::Idle::failure(State::Loading::reloading(r), e);
        }
        if (name == "loading(first)") return State::Loading::first();
        if (name == "loading(reloading(r))") return State::Loading::reloading(r);
        ADD_FAILURE() << "unknown state " << name;
        return {};
    }

    // The state written with r and e for the fixture's references and R(x)
    // for any new reference holding x.
    std::string name(const State& state) const {
        // Equality here is by identifier, so a new reference holding 1 prints as `R(1)` and not as
        // `r`. That is how a table row shows whether the old value was kept.
        auto value = [&](const Reference<std::int64_t>& ref) {
            return ref == r ? std::string("r") : "R(" + std::to_string(ref.value()) + ")";
        };
        auto error = [&](const Reference<ErrorPtr>& ref) {
            return ref == e ? std::string("e") : "R(" + ref.value()->description() + ")";
        };
        auto loading = [&](const State::Loading& l) {
            const auto* reloading = l.reloadingReference();
            return reloading ? "reloading(" + value(*reloading) + ")" : std::string("first");
        };
        // A state with no loading case is idle, which is why the next line dereferences
        // `idleCase()` without a null check.
        if (const auto* l = state.loadingCase()) return "loading(" + loading(*l) + ")";
        const auto& idle = *state.idleCase();
        if (const auto* s = idle.success()) return "idle(success(" + value(s->value) + "))";
        if (const auto* f = idle.failure()) {
            return "idle(failure(" + loading(f->loading) + ", error: " + error(f->error) + "))";
        }
        return "idle(initial)";
    }
};

using Event = std::function<void(State&)>;

struct NamedEvent {
    std::string name;
    Event apply;
};

// One static vector serves all callers, which the lookup needs: its `begin()` and `end()` come
// from separate calls and must belong to the same container.
const std::vector<NamedEvent>& events() {
    // `fail` and `complete` with a failure agree on an ordinary error but part on a cancellation:
    // while loading, `fail` goes back to the earlier state, and `complete` stores the cancellation
    // as an error.
    static const std::vector<NamedEvent> all{
        {"startLoading", [](State& s) { s.startLoading(); }},
        {"succeed(7)", [](State& s) { s.succeed(7); }},
        {"complete(success 7)", [](State& s) { s.complete(State::Result::success(7)); }},
        {"complete(failure x)", [](State& s) { s.complete(State::Result::failure(makeFailure("x"))); }},
        {"fail(x)", [](State& s) { s.fail(makeFailure("x")); }},
        {"fail(cancellation)", [](State& s) { s.fail(cancellation()); }},
        {"fail(URL cancelled)", [](State& s) { s.fail(urlCancelled()); }},
        {"complete(failure cancellation)", [](State& s) { s.complete(State::Result::failure(cancellation())); }},
        {"cancelLoading", [](State& s) { s.cancelLoading(); }},
    };
    return all;
}

// `from` and `event` must match the names known to `Fixture::make` and `events()` exactly;
// `expected` is written in the form of `Fixture::name`.
struct Row {
    const char* from;
    const char* event;
    const char* expected;  // "=" means no change
};

// The complete transition table.
const Row kTransitions[] = {
    // idle(initial)
    {"idle(initial)", "startLoading", "loading(first)"},
    {"idle(initial)", "succeed(7)", "="},
    {"idle(initial)", "complete(success 7)", "="},
    {"idle(initial)", "complete(failure x)", "="},
    {"idle(initial)", "fail(x)", "="},
    {"idle(initial)", "fail(cancellation)", "="},
    {"idle(initial)", "fail(URL cancelled)", "="},
    {"idle(initial)", "complete(failure cancellation)", "="},
    {"idle(initial)", "cancelLoading", "="},
    // idle(success(r))
    {"idle(success(r))", "startLoading", "loading(reloading(r))"},
    {"idle(success(r))", "succeed(7)", "="},
    {"idle(success(r))", "complete(success 7)", "="},
    {"idle(success(r))", "complete(failure x)", "="},
    {"idle(success(r))", "fail(x)", "="},
    {"idle(success(r))", "fail(cancellation)", "="},
    {"idle(success(r))", "fail(URL cancelled)", "="},
    {"idle(success(r))", "complete(failure cancellation)", "="},
    {"idle(success(r))", "cancelLoading", "="},
    // idle(failure(first, error: e))
    {"idle(failure(first, error: e))", "startLoading", "loading(first)"},
    {"idle(failure(first, error: e))", "succeed(7)", "="},
    {"idle(failure(first, error: e))", "complete(success 7)", "="},
    {"idle(failure(first, error: e))", "complete(failure x)", "="},
    {"idle(failure(first, error: e))", "fail(x)", "="},
    {"idle(failure(first, error: e))", "fail(cancellation)", "="},
    {"idle(failure(first, error: e))", "fail(URL cancelled)", "="},
    {"idle(failure(first, error: e))", "complete(failure cancellation)", "="},
    {"idle(failure(first, error: e))", "cancelLoading", "="},
    // idle(failure(reloading(r), error: e))
    {"idle(failure(reloading(r), error: e))", "startLoading", "loading(reloading(r))"},
    {"idle(failure(reloading(r), error: e))", "succeed(7)", "="},
    {"idle(failure(reloading(r), error: e))", "complete(success 7)", "="},
    {"idle(failure(reloading(r), error: e))", "complete(failure x)", "="},
    {"idle(failure(reloading(r), error: e))", "fail(x)", "="},
    {"idle(failure(reloading(r), error: e))", "fail(cancellation)", "="},
    {"idle(failure(reloading(r), error: e))", "fail(URL cancelled)", "="},
    {"idle(failure(reloading(r), error: e))", "complete(failure cancellation)", "="},
    {"idle(failure(reloading(r), error: e))", "cancelLoading", "="},
    // loading(first)
    {"loading(first)", "startLoading", "="},
    {"loading(first)", "succeed(7)", "idle(success(R(7)))"},
    {"loading(first)", "complete(success 7)", "idle(success(R(7)))"},
    {"loading(first)", "complete(failure x)", "idle(failure(first, error: R(x)))"},
    {"loading(first)", "fail(x)", "idle(failure(first, error: R(x)))"},
    {"loading(first)", "fail(cancellation)", "idle(initial)"},
    {"loading(first)", "fail(URL cancelled)", "idle(initial)"},
    {"loading(first)", "complete(failure cancellation)",
     "idle(failure(first, error: R(The operation was cancelled.)))"},
    {"loading(first)", "cancelLoading", "idle(initial)"},
    // loading(reloading(r))
    {"loading(reloading(r))", "startLoading", "="},
    {"loading(reloading(r))", "succeed(7)", "idle(success(R(7)))"},
    {"loading(reloading(r))", "complete(success 7)", "idle(success(R(7)))"},
    {"loading(reloading(r))", "complete(failure x)", "idle(failure(reloading(r), error: R(x)))"},
    {"loading(reloading(r))", "fail(x)", "idle(failure(reloading(r), error: R(x)))"},
    {"loading(reloading(r))", "fail(cancellation)", "idle(success(r))"},
    {"loading(reloading(r))", "fail(URL cancelled)", "idle(success(r))"},
    {"loading(reloading(r))", "complete(failure cancellation)",
     "idle(failure(reloading(r), error: R(The operation was cancelled.)))"},
    {"loading(reloading(r))", "cancelLoading", "idle(success(r))"},
};

// Runs six states against nine events. Idle states react only to `startLoading`; loading states
// ignore it and react to the other eight. A retry after a failure resumes what failed: a failed
// reload goes back to `reloading(r)`, a failed first load to `first`.
TEST(RequestState, TransitionTable) {
    const Fixture fixture;
    for (const Row& row : kTransitions) {
        const auto event = std::find_if(events().begin(), events().end(),
                                        [&](const NamedEvent& e) { return e.name == row.event; });
        ASSERT_NE(event, events().end()) << row.event;
        const State before = fixture.make(row.from);
        // The copy keeps the identifiers, so `before` can reveal a value that was replaced by an
        // equal one.
        State state = before;
        event->apply(state);
        if (std::string(row.expected) == "=") {
            EXPECT_EQ(state, before) << row.from << " + " << row.event;  // same case, same references
        } else {
            // For `loading(reloading(r))` with `fail(x)` this reads `idle(failure(reloading(r),
            // error: R(x)))`: the old value's reference survives and the error's is new.
            EXPECT_EQ(fixture.name(state), row.expected) << row.from << " + " << row.event;
        }
    }
}

TEST(RequestState, NewValuesGetNewReferences) {
    State a = State::loadingFirst();
    State b = State::loadingFirst();
    a.succeed(7);
    b.succeed(7);
    EXPECT_NE(a, b);
    EXPECT_NE(State::fromValue(3), State::fromValue(3));
    const State copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(std::hash<State>{}(copy), std::hash<State>{}(a));
}

TEST(RequestState, CancelledReloadEqualsTheStateBeforeLoading) {
    const State before = State::succeeded(4);
    State state = before;
    // The reference to 4 moves into the reloading case and comes back on cancellation, so the
    // final state equals `before` by identifier and not merely by content.
    state.startLoading();
    state.fail(cancellation());
    EXPECT_EQ(state, before);
}

TEST(RequestState, Readers) {
    // Expected answers for one state. `value` is empty where no value exists, and `isLoading` has
    // no column since it is checked as the opposite of `isIdle`.
    struct Expect {
        const char* state;
        std::optional<std::int64_t> value;
        bool isIdle, isLoadingFirst, isReloading, hasResult, isFirstLoadFailure, isReloadFailure;
    };
    // An old value stays readable during and after a reload: `loading(reloading(r))` has value 1
    // but no result, and a failed reload has both. A first-load failure has a result without a
    // value.
    const Expect table[] = {
        {"idle(initial)", std::nullopt, true, false, false, false, false, false},
        {"idle(success(r))", 1, true, false, false, true, false, false},
        {"idle(failure(first, error: e))", std::nullopt, true, false, false, true, true, false},
        {"idle(failure(reloading(r), error: e))", 1, true, false, false, true, false, true},
        {"loading(first)", std::nullopt, false, true, false, false, false, false},
        {"loading(reloading(r))", 1, false, false, true, false, false, false},
    };
    const Fixture fixture;
    for (const auto& row : table) {
        const State s = fixture.make(row.state);
        EXPECT_EQ(s.value(), row.value) << row.state;
        EXPECT_EQ(s.valueReference().has_value(), row.value.has_value()) << row.state;
        if (row.value) {
            EXPECT_EQ(*s.valueReference(), fixture.r) << row.state;
        }
        EXPECT_EQ(s.isIdle(), row.isIdle) << row.state;
        EXPECT_EQ(s.isLoading(), !row.isIdle) << row.state;
        EXPECT_EQ(s.isLoadingFirst(), row.isLoadingFirst) << row.state;
        EXPECT_EQ(s.isReloading(), row.isReloading) << row.state;
        EXPECT_EQ(s.hasResult(), row.hasResult) << row.state;
        EXPECT_EQ(s.isFirstLoadFailure(), row.isFirstLoadFailure) << row.state;
        EXPECT_EQ(s.isReloadFailure(), row.isReloadFailure) << row.state;
    }
}

TEST(RequestState, ConvenienceConstructors) {
    const Fixture fixture;
    EXPECT_EQ(fixture.name(State::loadingFirst()), "loading(first)");
    EXPECT_EQ(fixture.name(State::succeeded(7)), "idle(success(R(7)))");
    EXPECT_EQ(fixture.name(State::reloadingValue(7)), "loading(reloading(R(7)))");
    // Constructing from a cancellation keeps it as a failure, unlike `fail` on a loading state,
    // which would return to idle without an error.
    EXPECT_EQ(fixture.name(State::failed(cancellation())),
              "idle(failure(first, error: R(The operation was cancelled.)))");
    EXPECT_EQ(fixture.name(State::completed(State::Result::failure(makeFailure("x")))),
              "idle(failure(first, error: R(x)))");
    EXPECT_EQ(fixture.name(State::completed(Result<std::int64_t>::success(2))), "idle(success(R(2)))");
    EXPECT_EQ(fixture.name(State::fromError(makeFailure("y"))), "idle(failure(first, error: R(y)))");
    EXPECT_EQ(State::fromReference(fixture.r), fixture.make("idle(success(r))"));
    EXPECT_EQ(State(), fixture.make("idle(initial)"));

    using Unit = RequestState<std::monostate>;
    EXPECT_TRUE(Unit::succeeded().hasResult());
    Unit unit = Unit::loadingFirst();
    unit.succeed();
    EXPECT_TRUE(unit.value().has_value());
}

TEST(RequestState, Catching) {
    EXPECT_EQ(State::catching([] { return std::int64_t{5}; }).value(), 5);
    // With the default error type, a foreign exception is turned into a failure.
    const State failed = State::catching([]() -> std::int64_t { throw std::runtime_error("boom"); });
    EXPECT_TRUE(failed.isFirstLoadFailure());

    struct Oops : Error {
        Oops() : Error("Test.Oops", 0) {}
    };
    using Typed = RequestState<int, Oops>;
    EXPECT_TRUE(Typed::catching([]() -> int { throw Oops(); }).isFirstLoadFailure());
    // With a specific failure type, an exception of another type is not stored but reaches the
    // caller.
    EXPECT_THROW(Typed::catching([]() -> int { throw std::runtime_error("not an Oops"); }), std::runtime_error);
}

TEST(RequestState, TypedFailuresKnowCancellation) {
    // Not derived from `Error`: `fail` decides by `representsCancellation()` whether to roll back
    // or to store the payload.
    struct Payload {
        bool cancelled;
        bool representsCancellation() const { return cancelled; }
    };
    using Typed = RequestState<int, Payload>;
    Typed state = Typed::loadingFirst();
    state.fail(Payload{true});
    EXPECT_EQ(state, Typed());
    // Needed because the cancellation left the state idle, and an idle state ignores `fail`.
    state.startLoading();
    state.fail(Payload{false});
    EXPECT_TRUE(state.isFirstLoadFailure());
}

// Has one plain and one optional field, which `map` treats differently when given a member
// pointer.
struct Model {
    std::int64_t count;
    std::optional<std::string> title;
};

TEST(RequestState, Map) {
    using ModelState = RequestState<Model>;
    const ModelState success = ModelState::fromValue(Model{3, "t"});
    // With `true` the derived value keeps the source identifier, so mapping twice gives equal
    // states, both 6. With `false` below, two mappings differ though both hold 3.
    const auto once = success.map(true, [](const Model& m) { return m.count * 2; });
    const auto twice = success.map(true, [](const Model& m) { return m.count * 2; });
    EXPECT_EQ(once, twice);
    EXPECT_EQ(once.value(), 6);
    EXPECT_EQ(once.valueReference()->id(), success.valueReference()->id());
    EXPECT_NE(success.map(false, [](const Model& m) { return m.count; }),
              success.map(false, [](const Model& m) { return m.count; }));

    EXPECT_EQ(success.map(&Model::count).value(), 3);
    // For an optional member, the outer optional tells whether the member was there: a null title
    // gives `nullopt` for the whole result, while a state with no value, such as initial, still
    // maps to a state.
    const std::optional<RequestState<std::string>> title = success.map(&Model::title);
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->value(), "t");
    EXPECT_EQ(ModelState::fromValue(Model{1, std::nullopt}).map(&Model::title), std::nullopt);
    const auto initial = ModelState().map(&Model::title);
    ASSERT_TRUE(initial.has_value());
    EXPECT_EQ(*initial, RequestState<std::string>());

    // A failure keeps its error reference and the transform is not called
    // without a value.
    ModelState failed = ModelState::reloadingValue(Model{2, {}});
    // The error reaches a reloading state, so the failure still carries the model with count 2 and
    // the transform runs once.
    failed.fail(makeFailure("x"));
    int calls = 0;
    const auto mapped = failed.map(true, [&](const Model& m) {
        ++calls;
        return m.count;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mapped.idleCase()->failure()->error, failed.idleCase()->failure()->error);
    // Failing outside a reload leaves no value, so the count stays at 1.
    ModelState firstFailure = ModelState::failed(makeFailure("x"));
    firstFailure.map(true, [&](const Model& m) {
        ++calls;
        return m.count;
    });
    EXPECT_EQ(calls, 1);

    EXPECT_THROW(success.map(true, [](const Model&) -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
}

TEST(RequestState, MapInPlaceRenewsTheValueReference) {
    State state = State::succeeded(1);
    const State before = state;
    // An empty closure still counts as a change: the content stays 1 but the reference is renewed,
    // so the states differ.
    state.mapInPlace([](std::int64_t&) {});
    EXPECT_NE(state, before);
    EXPECT_EQ(state.value(), 1);
    state.mapInPlace([](std::int64_t& v) { v += 1; });
    EXPECT_EQ(state.value(), 2);

    State initial;
    int calls = 0;
    // No value means no call and no change, so the state still equals a default one.
    initial.mapInPlace([&](std::int64_t&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(initial, State());
}

TEST(RequestState, DebugTexts) {
    const Fixture fixture;
    const std::string prefix = "RequestState<Int, Error>";
    EXPECT_EQ(fixture.make("idle(initial)").debugDescription(), prefix + ".idle(.initial)");
    EXPECT_EQ(fixture.make("loading(first)").debugDescription(), prefix + ".loading(.first)");
    EXPECT_EQ(fixture.make("loading(reloading(r))").debugDescription(), prefix + ".loading(.reloading(1))");
    EXPECT_EQ(fixture.make("idle(success(r))").debugDescription(), prefix + ".idle(.success(1))");
    EXPECT_EQ(fixture.make("idle(failure(first, error: e))").debugDescription(),
              prefix + ".idle(.failure(.first, error: old))");
    EXPECT_EQ(fixture.make("idle(failure(reloading(r), error: e))").debugDescription(),
              prefix + ".idle(.failure(.reloading(1), error: old))");
    EXPECT_EQ(RequestState<std::string>::fromValue("a").debugDescription(),
              "RequestState<String, Error>.idle(.success(a))");
    EXPECT_EQ(State::Loading::first().debugDescription(), ".first");
}

TEST(RequestState, CasePaths) {
    const Fixture fixture;
    const State failure = fixture.make("idle(failure(reloading(r), error: e))");
    EXPECT_EQ(failure.casePath(), State::idleCasePath());
    // Extraction works one level at a time: first the idle part of the state, then the failure
    // payload inside it. The order matters since the second path applies to `Idle`, not to the
    // whole state.
    const auto idle = State::idleCasePath().extract(failure);
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(idle->casePath(), State::Idle::failureCase());
    const auto payload = State::Idle::failureCase().extract(*idle);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->error, fixture.e);
    // A path for another case gives `nullopt` instead of failing.
    EXPECT_EQ(State::loadingCasePath().extract(failure), std::nullopt);
    EXPECT_EQ(State::loadingCasePath().embed(State::Loading::first()), State::loadingFirst());
    EXPECT_EQ(std::get<1>(State::allCasePaths()).name, "loading");
    EXPECT_EQ(std::tuple_size_v<decltype(State::Idle::allCasePaths())>, 3u);
    EXPECT_EQ(State::Loading::reloadingCase().extract(State::Loading::reloading(fixture.r))->value, fixture.r);
}

TEST(RequestState, HashingFollowsIdentifiers) {
    const Fixture fixture;
    std::unordered_set<State> set;
    for (const char* name : {"idle(initial)", "idle(success(r))", "idle(failure(first, error: e))",
                             "idle(failure(reloading(r), error: e))", "loading(first)", "loading(reloading(r))"}) {
        // Built twice from the same references, so the second insert must find the first: 12
        // inserts leave 6 entries. `idle(success(r))` and `loading(reloading(r))` share `r` and
        // still have to count as different, so the case takes part in equality.
        set.insert(fixture.make(name));
        set.insert(fixture.make(name));
    }
    EXPECT_EQ(set.size(), 6u);
}

}  // namespace
}  // namespace nvk
