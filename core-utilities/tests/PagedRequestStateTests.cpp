/*
 * Checks a state machine for loading a list page by page, mostly from tables. States and events
 * are written as text: Fixture::make turns a name into a state, the matching NamedEvent is
 * applied, and Fixture::name turns the outcome back into text for comparison. Pages and errors sit
 * in references with an identity, so the tests can tell a carried-over page from a new one with
 * the same content. Further tests cover the readers, the conversion to the plain request state,
 * the shortcut constructors, mapping, and hashing.
 */
#include "nvk/PagedRequestState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace nvk {
namespace paged_request_state_tests {

using Page = DefaultPagedRequestResponse<int, std::string>;
using State = PagedRequestState<Page>;

// The text becomes the error's description, which Fixture::name prints, so a failure made from "x"
// shows up as R(x).
ErrorPtr makeFailure(std::string text) { return std::make_shared<const Error>("Test", 1, std::move(text)); }
// Cancellation has its own maker because fail treats it differently from other errors: it returns
// to a settled state without recording a failure.
ErrorPtr cancellation() { return std::make_shared<const CancellationError>(); }

// Writes items, next cursor and previous cursor, with "-" for a missing cursor. Page{{1, 2}, "c2",
// "c0"} becomes "1,2;c2;c0".
std::string describePage(const Page& page) {
    std::string text;
    for (int item : page.items) text += (text.empty() ? "" : ",") + std::to_string(item);
    return text + ";" + page.next.value_or("-") + ";" + page.prev.value_or("-");
}

// Holds the references that the named states share. The same Fixture must be used for building and
// for naming within a test, since another instance would have references of its own and its pages
// would print as R(...) instead of r.
struct Fixture {
    Reference<Page> r{Page{{1, 2}, "c2", "c0"}};  // has a next page
    Reference<Page> end{Page{{9}, std::nullopt, std::nullopt}};  // the last page
    Reference<ErrorPtr> e{makeFailure("old")};

    // Builds the state for a name used in the tables. The names are matched as whole strings, so a
    // new spelling in a table needs a branch here. An unknown name marks the test as failed and
    // yields a default state, which lets the remaining rows run.
    State make(const std::string& name) const {
        using L = State::Loading;
        using I = State::Idle;
        if (name == "idle(initial)") return I::initial();
        if (name == "idle(success(r))") return I::success(r);
        if (name == "idle(success(end))") return I::success(end);
        if (name == "idle(failure(first, error: e))") return I::failure(L::first(), e);
        if (name == "idle(failure(next(r), error: e))") return I::failure(L::next(r), e);
        if (name == "idle(failure(reloadingFirst(r), error: e))") return I::failure(L::reloadingFirst(r), e);
        if (name == "idle(failure(reloadingFirst(end), error: e))") return I::failure(L::reloadingFirst(end), e);
        if (name == "loading(first)") return L::first();
        if (name == "loading(next(r))") return L::next(r);
        if (name == "loading(reloadingFirst(r))") return L::reloadingFirst(r);
        ADD_FAILURE() << "unknown state " << name;
        return {};
    }

    // The reverse of make. References that belong to the fixture print as r, end or e, while
    // others print as R(...) with their content. That difference lets a table row demand that a
    // page is carried over, as in "idle(success(r))", or newly made, as in
    // "idle(success(R(3;c3;p)))".
    std::string name(const State& state) const {
        auto value = [&](const Reference<Page>& ref) {
            if (ref == r) return std::string("r");
            if (ref == end) return std::string("end");
            return "R(" + describePage(ref.value()) + ")";
        };
        auto error = [&](const Reference<ErrorPtr>& ref) {
            return ref == e ? std::string("e") : "R(" + ref.value()->description() + ")";
        };
        auto loading = [&](const State::Loading& l) {
            // The page reference is read in the two cases that carry one. A first load has no page
            // and falls through to the last line.
            if (l.isNext()) return "next(" + value(*l.valueReference()) + ")";
            if (l.isReloadingFirst()) return "reloadingFirst(" + value(*l.valueReference()) + ")";
            return std::string("first");
        };
        if (const auto* l = state.loadingCase()) return "loading(" + loading(*l) + ")";
        // A state that is not loading is idle, so the idle case can be read here without a check.
        const auto& idle = *state.idleCase();
        if (const auto* s = idle.success()) return "idle(success(" + value(s->value) + "))";
        if (const auto* f = idle.failure()) {
            return "idle(failure(" + loading(f->loading) + ", error: " + error(f->error) + "))";
        }
        return "idle(initial)";
    }
};

struct NamedEvent {
    std::string name;
    std::function<void(State&)> apply;
};

// The list is built once, on the first call, and returned by reference. The search in the
// transition test calls this function separately for begin and end, so both calls must refer to
// the same vector.
const std::vector<NamedEvent>& events() {
    static const std::vector<NamedEvent> all{
        {"startLoading", [](State& s) { s.startLoading(); }},
        {"startLoadingNext", [](State& s) { s.startLoadingNext(); }},
        {"succeed(p)", [](State& s) { s.succeed(Page{{3}, "c3", "p"}); }},
        {"complete(failure x)", [](State& s) { s.complete(State::Result::failure(makeFailure("x"))); }},
        {"fail(x)", [](State& s) { s.fail(makeFailure("x")); }},
        {"fail(cancellation)", [](State& s) { s.fail(cancellation()); }},
        {"cancelLoading", [](State& s) { s.cancelLoading(); }},
    };
    return all;
}

// One transition: the starting state and the event by name, and the expected outcome in the
// notation of Fixture::name.
struct Row {
    const char* from;
    const char* event;
    const char* expected;  // "=" means no change
};

// Start events act on idle states and finishing events on loading ones; the other pairings change
// nothing. startLoadingNext also needs a page with a next cursor, so it is ignored for end. A
// cancelled load goes back to success(r) or to initial, even if a failure came before it:
// failure(next(r)), startLoading, cancelLoading ends in success(r) and the old error is gone. In
// the appended row, r's {1, 2} and the new {3} give 1,2,3 with the new cursor c3, and neither "c0"
// nor "p" is kept.
const Row kTransitions[] = {
    {"idle(initial)", "startLoading", "loading(first)"},
    {"idle(initial)", "startLoadingNext", "="},
    {"idle(initial)", "succeed(p)", "="},
    {"idle(initial)", "complete(failure x)", "="},
    {"idle(initial)", "fail(x)", "="},
    {"idle(initial)", "fail(cancellation)", "="},
    {"idle(initial)", "cancelLoading", "="},

    {"idle(success(r))", "startLoading", "loading(reloadingFirst(r))"},
    {"idle(success(r))", "startLoadingNext", "loading(next(r))"},
    {"idle(success(end))", "startLoadingNext", "="},
    {"idle(success(r))", "succeed(p)", "="},
    {"idle(success(r))", "complete(failure x)", "="},
    {"idle(success(r))", "fail(x)", "="},
    {"idle(success(r))", "fail(cancellation)", "="},
    {"idle(success(r))", "cancelLoading", "="},

    {"idle(failure(first, error: e))", "startLoading", "loading(first)"},
    {"idle(failure(first, error: e))", "startLoadingNext", "="},
    {"idle(failure(first, error: e))", "succeed(p)", "="},
    {"idle(failure(first, error: e))", "complete(failure x)", "="},
    {"idle(failure(first, error: e))", "fail(x)", "="},
    {"idle(failure(first, error: e))", "fail(cancellation)", "="},
    {"idle(failure(first, error: e))", "cancelLoading", "="},

    {"idle(failure(next(r), error: e))", "startLoading", "loading(reloadingFirst(r))"},
    {"idle(failure(next(r), error: e))", "startLoadingNext", "loading(next(r))"},
    {"idle(failure(next(r), error: e))", "succeed(p)", "="},
    {"idle(failure(next(r), error: e))", "complete(failure x)", "="},
    {"idle(failure(next(r), error: e))", "fail(x)", "="},
    {"idle(failure(next(r), error: e))", "fail(cancellation)", "="},
    {"idle(failure(next(r), error: e))", "cancelLoading", "="},

    {"idle(failure(reloadingFirst(r), error: e))", "startLoading", "loading(reloadingFirst(r))"},
    {"idle(failure(reloadingFirst(r), error: e))", "startLoadingNext", "loading(next(r))"},
    {"idle(failure(reloadingFirst(end), error: e))", "startLoadingNext", "="},
    {"idle(failure(reloadingFirst(r), error: e))", "succeed(p)", "="},
    {"idle(failure(reloadingFirst(r), error: e))", "complete(failure x)", "="},
    {"idle(failure(reloadingFirst(r), error: e))", "fail(x)", "="},
    {"idle(failure(reloadingFirst(r), error: e))", "fail(cancellation)", "="},
    {"idle(failure(reloadingFirst(r), error: e))", "cancelLoading", "="},

    {"loading(first)", "startLoading", "="},
    {"loading(first)", "startLoadingNext", "="},
    {"loading(first)", "succeed(p)", "idle(success(R(3;c3;p)))"},
    {"loading(first)", "complete(failure x)", "idle(failure(first, error: R(x)))"},
    {"loading(first)", "fail(x)", "idle(failure(first, error: R(x)))"},
    {"loading(first)", "fail(cancellation)", "idle(initial)"},
    {"loading(first)", "cancelLoading", "idle(initial)"},

    {"loading(next(r))", "startLoading", "="},
    {"loading(next(r))", "startLoadingNext", "="},
    {"loading(next(r))", "succeed(p)", "idle(success(R(1,2,3;c3;-)))"},  // appended, no prev
    {"loading(next(r))", "complete(failure x)", "idle(failure(next(r), error: R(x)))"},
    {"loading(next(r))", "fail(x)", "idle(failure(next(r), error: R(x)))"},
    {"loading(next(r))", "fail(cancellation)", "idle(success(r))"},
    {"loading(next(r))", "cancelLoading", "idle(success(r))"},

    {"loading(reloadingFirst(r))", "startLoading", "="},
    {"loading(reloadingFirst(r))", "startLoadingNext", "="},
    {"loading(reloadingFirst(r))", "succeed(p)", "idle(success(R(3;c3;p)))"},  // replaces the list
    {"loading(reloadingFirst(r))", "complete(failure x)", "idle(failure(reloadingFirst(r), error: R(x)))"},
    {"loading(reloadingFirst(r))", "fail(x)", "idle(failure(reloadingFirst(r), error: R(x)))"},
    {"loading(reloadingFirst(r))", "fail(cancellation)", "idle(success(r))"},
    {"loading(reloadingFirst(r))", "cancelLoading", "idle(success(r))"},
};

TEST(PagedRequestState, TransitionTable) {
    const Fixture fixture;
    for (const Row& row : kTransitions) {
        const auto event = std::find_if(events().begin(), events().end(),
                                        [&](const NamedEvent& e) { return e.name == row.event; });
        // A misspelled event name would leave the iterator at the end, so the test must stop
        // before using it.
        ASSERT_NE(event, events().end()) << row.event;
        // The untouched copy is what the rows marked "=" are compared with.
        const State before = fixture.make(row.from);
        State state = before;
        event->apply(state);
        // Converted to std::string so that the characters are compared and not the pointers.
        if (std::string(row.expected) == "=") {
            EXPECT_EQ(state, before) << row.from << " + " << row.event;
        } else {
            EXPECT_EQ(fixture.name(state), row.expected) << row.from << " + " << row.event;
        }
    }
}

// Conversion to the plain request state, references shared.
TEST(PagedRequestState, RequestStateConversionTable) {
    const Fixture fixture;
    using Plain = RequestState<Page>;
    // The plain state knows no next page, so next(r) and reloadingFirst(r) both turn into
    // reloading(r). The error and page references must be the fixture's own, since a copied page
    // with equal content would not compare equal.
    const std::vector<std::pair<std::string, Plain>> rows{
        {"idle(initial)", Plain()},
        {"idle(success(r))", Plain::Idle::success(fixture.r)},
        {"idle(failure(first, error: e))", Plain::Idle::failure(Plain::Loading::first(), fixture.e)},
        {"idle(failure(next(r), error: e))", Plain::Idle::failure(Plain::Loading::reloading(fixture.r), fixture.e)},
        {"idle(failure(reloadingFirst(r), error: e))",
         Plain::Idle::failure(Plain::Loading::reloading(fixture.r), fixture.e)},
        {"loading(first)", Plain::Loading::first()},
        {"loading(next(r))", Plain::Loading::reloading(fixture.r)},
        {"loading(reloadingFirst(r))", Plain::Loading::reloading(fixture.r)},
    };
    for (const auto& [from, expected] : rows) EXPECT_EQ(fixture.make(from).requestState(), expected) << from;
}

TEST(PagedRequestState, Readers) {
    const Fixture fixture;
    // The expected answers of the readers for one state. The flag error is set for a failure of
    // either kind, and the two page flags say which load failed.
    struct Expect {
        const char* state;
        bool hasValue;
        bool canLoadNext;
        bool error, firstPageError, nextPageError;
    };
    // A page stays readable while more is loading and after a failure. A failed reload counts as a
    // first-page error, because it was the first page that was being fetched. Loading the next
    // page is possible from an idle state whose page has a cursor, including after a failure.
    const Expect table[] = {
        {"idle(initial)", false, false, false, false, false},
        {"idle(success(r))", true, true, false, false, false},
        {"idle(success(end))", true, false, false, false, false},
        {"idle(failure(first, error: e))", false, false, true, true, false},
        {"idle(failure(next(r), error: e))", true, true, true, false, true},
        {"idle(failure(reloadingFirst(r), error: e))", true, true, true, true, false},
        {"loading(first)", false, false, false, false, false},
        {"loading(next(r))", true, false, false, false, false},  // no cursor while loading
        {"loading(reloadingFirst(r))", true, false, false, false, false},
    };
    for (const auto& row : table) {
        const State s = fixture.make(row.state);
        EXPECT_EQ(s.value().has_value(), row.hasValue) << row.state;
        EXPECT_EQ(s.canLoadNext(), row.canLoadNext) << row.state;
        // Checked against the canLoadNext column on purpose: a cursor is offered exactly when the
        // next page can be loaded.
        EXPECT_EQ(s.nextCursor().has_value(), row.canLoadNext) << row.state;
        EXPECT_EQ(s.error().has_value(), row.error) << row.state;
        EXPECT_EQ(s.errorReference().has_value(), row.error) << row.state;
        EXPECT_EQ(s.firstPageError().has_value(), row.firstPageError) << row.state;
        EXPECT_EQ(s.nextPageError().has_value(), row.nextPageError) << row.state;
        EXPECT_EQ(s.nextPageErrorReference().has_value(), row.nextPageError) << row.state;
    }
    EXPECT_EQ(fixture.make("idle(success(r))").nextCursor(), "c2");
    EXPECT_TRUE(fixture.make("idle(success(r))").hasItems());
    // A loaded but empty page is a success without items, so hasItems says more than the presence
    // of a value.
    EXPECT_FALSE(State::fromValue(Page{}).hasItems());
    EXPECT_FALSE(State().hasItems());
    EXPECT_TRUE(fixture.make("loading(next(r))").isLoadingNext());
    EXPECT_TRUE(fixture.make("loading(reloadingFirst(r))").isReloadingFirst());
    EXPECT_TRUE(fixture.make("idle(failure(next(r), error: e))").isFailure());
    EXPECT_TRUE(State().isInitial());
}

TEST(PagedRequestState, ConvenienceConstructors) {
    const Fixture fixture;
    const Page withNext{{1}, "n", std::nullopt};
    const Page last{{1}, std::nullopt, std::nullopt};
    EXPECT_EQ(fixture.name(State::loadingFirst()), "loading(first)");
    EXPECT_EQ(fixture.name(State::succeeded(withNext)), "idle(success(R(1;n;-)))");
    EXPECT_EQ(fixture.name(State::failed(makeFailure("x"))), "idle(failure(first, error: R(x)))");
    EXPECT_EQ(fixture.name(State::reloadingFirstValue(last)), "loading(reloadingFirst(R(1;-;-)))");
    EXPECT_EQ(fixture.name(State::loadingNextPage(withNext)), "loading(next(R(1;n;-)))");
    // With no next cursor there is no next page to load, so the result is a plain success holding
    // the page.
    EXPECT_EQ(fixture.name(State::loadingNextPage(last)), "idle(success(R(1;-;-)))");
    EXPECT_EQ(fixture.name(State::failedNextPage(withNext, makeFailure("x"))),
              "idle(failure(next(R(1;n;-)), error: R(x)))");
    // The same rule applies to a failure: a page without a next cursor cannot have a failed next
    // load, and the error is dropped.
    EXPECT_EQ(fixture.name(State::failedNextPage(last, makeFailure("x"))), "idle(success(R(1;-;-)))");
    EXPECT_EQ(State::fromReference(fixture.r), fixture.make("idle(success(r))"));
}

TEST(PagedRequestState, MapAndMapInPlace) {
    const Fixture fixture;
    const State failedNext = fixture.make("idle(failure(next(r), error: e))");
    const auto doubled = failedNext.map(true, [](const Page& p) {
        Page out = p;
        for (int& item : out.items) item *= 2;
        return out;
    });
    EXPECT_EQ(doubled.value()->items, (std::vector<int>{2, 4}));
    // Passing true keeps the reference's identity although the items changed from {1, 2} to {2,
    // 4}.
    EXPECT_EQ(doubled.valueReference()->id(), fixture.r.id());
    EXPECT_EQ(doubled.nextPageErrorReference(), fixture.e);
    // Passing false gives a new identity although the page is returned unchanged, so the
    // references differ despite equal content.
    EXPECT_NE(failedNext.map(false, [](const Page& p) { return p; }).valueReference(), fixture.r);

    State state = fixture.make("loading(reloadingFirst(r))");
    // Editing in place keeps the loading phase but gives the page a new reference. The fixture's
    // own page must not change, since other states may share it.
    state.mapInPlace([](Page& p) { p.items.push_back(5); });
    EXPECT_TRUE(state.isReloadingFirst());
    EXPECT_NE(state.valueReference(), fixture.r);
    EXPECT_EQ(state.value()->items.size(), 3u);

    State first = State::loadingFirst();
    int calls = 0;
    // A first load has no page yet, so the callable is not run.
    first.mapInPlace([&](Page&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(PagedRequestState, MapOptionalMember) {
    // A minimal page type with the members that the state needs from a response, wrapped around an
    // optional inner page so that the member can be mapped.
    struct Outer {
        using Cursor = int;
        std::optional<Page> inner;
        bool isEmpty() const { return !inner; }
        std::optional<int> prevCursor() const { return std::nullopt; }
        std::optional<int> nextCursor() const { return std::nullopt; }
        Outer appending(const Outer& other) const { return other; }
    };
    using OuterState = PagedRequestState<Outer>;
    // The outer page exists but its member is empty, so there is no page to put into the mapped
    // state and the whole result is absent.
    EXPECT_FALSE(OuterState::fromValue(Outer{std::nullopt}).map(&Outer::inner).has_value());
    const auto mapped = OuterState::fromValue(Outer{Page{{7}, {}, {}}}).map(&Outer::inner);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->value()->items, std::vector<int>{7});
    // With no outer page there is nothing to look into, and the mapped state is present. Absence
    // therefore means a missing member, not a missing page.
    EXPECT_TRUE(OuterState().map(&Outer::inner).has_value());
}

TEST(DefaultPagedRequestResponse, EqualityAndHashing) {
    const Page a{{1, 2}, "n", "p"};
    EXPECT_EQ(a, (Page{{1, 2}, "n", "p"}));
    EXPECT_NE(a, (Page{{1, 2}, "n", "other"}));
    EXPECT_EQ(std::hash<Page>{}(a), std::hash<Page>{}(Page{{1, 2}, "n", "p"}));
    // The two initial states are equal and must hash alike, so they collapse into one entry beside
    // the loading state.
    std::unordered_set<State> states{State(), State(), State::loadingFirst()};
    EXPECT_EQ(states.size(), 2u);
}

}  // namespace
}  // namespace nvk
