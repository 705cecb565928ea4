/*
 * Tracks a paged list with nested variants: the outer one says whether a request is running, the
 * inner ones which page it is for or how the last one ended. startLoading and startLoadingNext
 * turn an idle state into a loading one; complete, which succeed and fail feed, and cancelLoading
 * turn it back. The loading case carries the reference to the pages gathered so far, and a failure
 * keeps that whole case, so the list survives an error and the failed request stays known.
 * valueReferencePointer finds that reference in whichever case holds it, and most readers build on
 * it.
 */
#pragma once
// PagedRequestState<Value, Failure>: the request state of a list loaded
// page by page. Value is the accumulated response (a PagedRequestResponse);
// besides loading from the first page (for the first time, or again while
// the accumulated list stays shown) it loads the next page after the
// accumulated value and appends a successful page to it.
//
//   idle(initial) | idle(success(r)) | idle(failure(l, error: e))
//   loading(first) | loading(next(r)) | loading(reloadingFirst(r))
//
// References, equality, hashing, cancellation and the rule that an event
// that does not fit leaves the state unchanged are those of RequestState.
// A plain value without locks, mutated by its owner only.

#include "nvk/Hashing.h"
#include "nvk/OptionalLike.h"
#include "nvk/Reference.h"
#include "nvk/RequestFailure.h"
#include "nvk/RequestState.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nvk {

// One page (or an accumulation of pages) of a paged response.
template <class T>
concept PagedRequestResponse = requires(const T& response) {
    // The checks below run on a const T&, so a conforming type needs const members, and appending
    // has to hand back a new value instead of changing its receiver. PagedRequestState relies on
    // that: it appends to a value it reaches through a const reference.
    typename T::Cursor;
    { response.isEmpty() } -> std::convertible_to<bool>;
    { response.prevCursor() } -> std::convertible_to<std::optional<typename T::Cursor>>;
    { response.nextCursor() } -> std::convertible_to<std::optional<typename T::Cursor>>;
    { response.appending(response) } -> std::convertible_to<T>;
};

// Items with the cursors of the next and previous pages.
template <class Item, class CursorType>
struct DefaultPagedRequestResponse {
    using Cursor = CursorType;

    std::vector<Item> items;
    // Absent on the last page; PagedRequestState::canLoadNext is then false and startLoadingNext
    // does nothing.
    std::optional<Cursor> next;
    std::optional<Cursor> prev;

    bool isEmpty() const noexcept { return items.empty(); }
    std::optional<Cursor> prevCursor() const { return prev; }
    std::optional<Cursor> nextCursor() const { return next; }
    // These items followed by other's, other's next cursor and no previous
    // cursor.
    DefaultPagedRequestResponse appending(const DefaultPagedRequestResponse& other) const {
        // The initializers follow the declaration order items, next, prev. Items [1, 2] with next
        // b, appended with [3] and no next, give [1, 2, 3] with no next cursor, which ends the
        // paging. An empty page still replaces the cursor.
        DefaultPagedRequestResponse joined{items, other.next, std::nullopt};
        joined.items.insert(joined.items.end(), other.items.begin(), other.items.end());
        return joined;
    }

    friend bool operator==(const DefaultPagedRequestResponse&, const DefaultPagedRequestResponse&) = default;
};

// Value is wrapped in a Reference, and a state holds at most one such reference and at most one
// error. Since map yields a PagedRequestState of the mapped type, that type has to satisfy
// PagedRequestResponse too.
template <PagedRequestResponse Value, class FailureType = ErrorPtr>
class PagedRequestState {
public:
    using ValueType = Value;
    using Failure = FailureType;
    using Cursor = typename Value::Cursor;

    // Which request is running, or, inside Idle::Failure, which request failed.
    class Loading {
    public:
        struct First {
            friend bool operator==(const First&, const First&) = default;
        };
        // value holds the pages gathered before this request, not the page being fetched; complete
        // appends the new page to it.
        struct Next {
            Reference<Value> value;
            friend bool operator==(const Next&, const Next&) = default;
        };
        // value is the old list, kept for display during the reload. A successful page replaces it
        // instead of being appended.
        struct ReloadingFirst {
            Reference<Value> value;
            friend bool operator==(const ReloadingFirst&, const ReloadingFirst&) = default;
        };
        using Cases = std::variant<First, Next, ReloadingFirst>;

        // These conversions are implicit so that the factories below can return a bare case such
        // as First{}.
        Loading(First c) : cases_(c) {}                    // NOLINT(google-explicit-constructor)
        Loading(Next c) : cases_(std::move(c)) {}          // NOLINT(google-explicit-constructor)
        Loading(ReloadingFirst c) : cases_(std::move(c)) {}  // NOLINT(google-explicit-constructor)
        static Loading first() { return First{}; }
        static Loading next(Reference<Value> value) { return Next{std::move(value)}; }
        static Loading reloadingFirst(Reference<Value> value) { return ReloadingFirst{std::move(value)}; }

        const Cases& cases() const noexcept { return cases_; }
        // The three tests compare positions in Cases, so reordering its alternatives means
        // changing these numbers as well.
        bool isFirst() const noexcept { return cases_.index() == 0; }
        bool isNext() const noexcept { return cases_.index() == 1; }
        bool isReloadingFirst() const noexcept { return cases_.index() == 2; }
        // The accumulated value's reference of next and reloadingFirst.
        const Reference<Value>* valueReference() const noexcept {
            // The pointer refers into this object and is null for first, which has no accumulated
            // value.
            if (const auto* n = std::get_if<Next>(&cases_)) return &n->value;
            if (const auto* r = std::get_if<ReloadingFirst>(&cases_)) return &r->value;
            return nullptr;
        }

        // Mixes in the case index and the reference's identifier, never the value's content, so
        // Value needs no hash. The index separates next(r) from reloadingFirst(r), which share the
        // same identifier: they feed in 1 and 2.
        void hashInto(std::size_t& seed) const {
            hashCombine(seed, cases_.index());
            if (const auto* r = valueReference()) hashCombine(seed, r->id());
        }
        friend bool operator==(const Loading&, const Loading&) = default;

    private:
        Cases cases_;
    };

    // No request is running: nothing has been loaded yet, or the last request left a value or an
    // error.
    class Idle {
    public:
        struct Initial {
            friend bool operator==(const Initial&, const Initial&) = default;
        };
        struct Success {
            Reference<Value> value;
            friend bool operator==(const Success&, const Success&) = default;
        };
        // Inside Idle the name Failure means this struct and hides the outer alias, which is why
        // the error type is spelled FailureType here. The kept loading case preserves both the
        // kind of request that failed and the list shown at the time.
        struct Failure {
            Loading loading;
            Reference<FailureType> error;
            friend bool operator==(const Failure&, const Failure&) = default;
        };
        using Cases = std::variant<Initial, Success, Failure>;

        Idle(Initial c) : cases_(c) {}             // NOLINT(google-explicit-constructor)
        Idle(Success c) : cases_(std::move(c)) {}  // NOLINT(google-explicit-constructor)
        Idle(Failure c) : cases_(std::move(c)) {}  // NOLINT(google-explicit-constructor)
        static Idle initial() { return Initial{}; }
        static Idle success(Reference<Value> value) { return Success{std::move(value)}; }
        static Idle failure(Loading loading, Reference<FailureType> error) {
            return Failure{std::move(loading), std::move(error)};
        }

        const Cases& cases() const noexcept { return cases_; }
        bool isInitial() const noexcept { return cases_.index() == 0; }
        // This overload without arguments reads the case, while the static one taking a reference
        // builds it; failure() is paired in the same way. Both readers return null when another
        // case is held.
        const Success* success() const noexcept { return std::get_if<Success>(&cases_); }
        const Failure* failure() const noexcept { return std::get_if<Failure>(&cases_); }

        void hashInto(std::size_t& seed) const {
            hashCombine(seed, cases_.index());
            if (const auto* s = success()) hashCombine(seed, s->value.id());
            if (const auto* f = failure()) {
                // A failure hashes its loading case in full, so failing on the next page and
                // failing on a reload differ even with the same value and error references.
                f->loading.hashInto(seed);
                hashCombine(seed, f->error.id());
            }
        }
        friend bool operator==(const Idle&, const Idle&) = default;

    private:
        Cases cases_;
    };

    using Result = typename RequestState<Value, FailureType>::Result;
    using Cases = std::variant<Idle, Loading>;

    // ---- Construction -----------------------------------------------------
    PagedRequestState() : cases_(std::in_place_index<0>, typename Idle::Initial{}) {}
    // Implicit, as for the inner types, so that functions returning a state can return an Idle or
    // a Loading directly.
    PagedRequestState(Idle idle) : cases_(std::move(idle)) {}           // NOLINT(google-explicit-constructor)
    PagedRequestState(Loading loading) : cases_(std::move(loading)) {}  // NOLINT(google-explicit-constructor)
    static PagedRequestState idle(Idle idle) { return PagedRequestState(std::move(idle)); }
    static PagedRequestState loading(Loading loading) { return PagedRequestState(std::move(loading)); }

    static PagedRequestState fromValue(Value value) { return Idle::success(Reference<Value>(std::move(value))); }
    // Takes over an existing reference, whereas fromValue wraps its value in a newly made one.
    static PagedRequestState fromReference(Reference<Value> reference) {
        return Idle::success(std::move(reference));
    }
    // This factory and those below reach their state through the ordinary transitions, so they
    // follow the same rules as a state driven by real requests.
    static PagedRequestState loadingFirst() {
        PagedRequestState state;
        state.startLoading();
        return state;
    }
    static PagedRequestState succeeded(Value value) {
        PagedRequestState state = loadingFirst();
        state.succeed(std::move(value));
        return state;
    }
    // Goes through complete and not fail, so an error that counts as a cancellation still produces
    // a failure state here.
    static PagedRequestState failed(FailureType error) {
        PagedRequestState state = loadingFirst();
        state.complete(Result::failure(std::move(error)));
        return state;
    }
    static PagedRequestState reloadingFirstValue(Value value) {
        PagedRequestState state = succeeded(std::move(value));
        state.startLoading();
        return state;
    }
    // loading(next(R(value))) when value has a next cursor, else idle(success).
    static PagedRequestState loadingNextPage(Value after) {
        PagedRequestState state = succeeded(std::move(after));
        state.startLoadingNext();
        return state;
    }
    // When after has no next cursor, loadingNextPage stays at idle(success), complete then finds
    // nothing loading, and the result is that success without the error.
    static PagedRequestState failedNextPage(Value after, FailureType error) {
        PagedRequestState state = loadingNextPage(std::move(after));
        state.complete(Result::failure(std::move(error)));
        return state;
    }

    // ---- Reading ----------------------------------------------------------
    const Cases& cases() const noexcept { return cases_; }
    // A null loadingCase() is taken below to mean that idleCase() can be dereferenced. Both
    // pointers refer into this state and must not be used after a transition has replaced the
    // case.
    const Idle* idleCase() const noexcept { return std::get_if<Idle>(&cases_); }
    const Loading* loadingCase() const noexcept { return std::get_if<Loading>(&cases_); }

    // Present for a success, for loading(next) and loading(reloadingFirst), and for a failure of
    // either of those two. Absent for initial, for loading(first) and for a failed first load.
    std::optional<Reference<Value>> valueReference() const {
        if (const auto* r = valueReferencePointer()) return *r;
        return std::nullopt;
    }
    std::optional<Value> value() const {
        if (const auto* r = valueReferencePointer()) return r->value();
        return std::nullopt;
    }

    // The plain request state this one corresponds to; references shared.
    RequestState<Value, FailureType> requestState() const {
        using Plain = RequestState<Value, FailureType>;
        // The plain state has no notion of a next page, so next(r) and reloadingFirst(r) both
        // become reloading(r). A failure is converted the same way: failure(next(r), e) turns into
        // failure(reloading(r), e).
        auto convert = [](const Loading& loading) -> typename Plain::Loading {
            if (const auto* r = loading.valueReference()) return Plain::Loading::reloading(*r);
            return Plain::Loading::first();
        };
        if (const Loading* loading = loadingCase()) return Plain(convert(*loading));
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) return Plain(Plain::Idle::success(s->value));
        if (const auto* f = idle.failure()) return Plain(Plain::Idle::failure(convert(f->loading), f->error));
        return Plain();
    }

    // Absent while loading; otherwise the value's next cursor.
    std::optional<Cursor> nextCursor() const {
        // Hiding the cursor during a request is what makes canLoadNext false then, and so keeps
        // startLoadingNext from replacing a request that is already running.
        if (isLoading()) return std::nullopt;
        if (const auto* r = valueReferencePointer()) return (*r)->nextCursor();
        return std::nullopt;
    }
    bool canLoadNext() const { return nextCursor().has_value(); }
    // Unlike canLoadNext, this also looks at the list while a request runs or after one has
    // failed, so a list on screen still counts during a reload.
    bool hasItems() const {
        const auto* r = valueReferencePointer();
        return r && !(*r)->isEmpty();
    }

    bool isIdle() const noexcept { return cases_.index() == 0; }
    bool isLoading() const noexcept { return cases_.index() == 1; }
    bool isInitial() const noexcept { return isIdle() && idleCase()->isInitial(); }
    bool isSuccess() const noexcept { return isIdle() && idleCase()->success(); }
    bool isFailure() const noexcept { return isIdle() && idleCase()->failure(); }
    bool isLoadingFirst() const noexcept { return isLoading() && loadingCase()->isFirst(); }
    bool isLoadingNext() const noexcept { return isLoading() && loadingCase()->isNext(); }
    bool isReloadingFirst() const noexcept { return isLoading() && loadingCase()->isReloadingFirst(); }

    std::optional<Reference<FailureType>> errorReference() const {
        if (const auto* f = failurePointer()) return f->error;
        return std::nullopt;
    }
    // Covers a failed reload as well as a failed first load, since both asked for the first page.
    // For any failure exactly one of this and nextPageErrorReference is present.
    std::optional<Reference<FailureType>> firstPageErrorReference() const {
        const auto* f = failurePointer();
        if (f && !f->loading.isNext()) return f->error;
        return std::nullopt;
    }
    std::optional<Reference<FailureType>> nextPageErrorReference() const {
        const auto* f = failurePointer();
        if (f && f->loading.isNext()) return f->error;
        return std::nullopt;
    }
    std::optional<FailureType> error() const { return valueOf(errorReference()); }
    std::optional<FailureType> firstPageError() const { return valueOf(firstPageErrorReference()); }
    std::optional<FailureType> nextPageError() const { return valueOf(nextPageErrorReference()); }

    // ---- Transitions ------------------------------------------------------
    // Loads (again) from the first page; an accumulated value stays shown.
    void startLoading() {
        // A request in flight is left alone. From idle, failure(next(r), e) becomes
        // reloadingFirst(r) and failure(first, e) becomes first; the old error is dropped either
        // way.
        if (!isIdle()) return;
        if (const auto* r = valueReferencePointer()) {
            cases_ = Loading::reloadingFirst(*r);
        } else {
            cases_ = Loading::first();
        }
    }

    // Loads the page after the accumulated value; only while idle and only
    // when that value has a next cursor.
    void startLoadingNext() {
        // canLoadNext covers both conditions and also guarantees that the pointer dereferenced
        // below is not null. After failure(next(r), e) this serves as the retry, because r and its
        // cursor are still held.
        if (!canLoadNext()) return;
        cases_ = Loading::next(*valueReferencePointer());
    }

    // Ends the running request with its outcome. A result that arrives while idle, for example
    // after cancelLoading, is ignored. A failure is stored as given, without the cancellation
    // check that fail makes.
    void complete(Result result) {
        const Loading* loading = loadingCase();
        if (!loading) return;
        if (Value* page = result.value()) {
            if (loading->isNext()) {
                // The joined value is built completely before cases_ is assigned, because loading
                // points into cases_ and dangles afterwards. With pages [1, 2] held and [3]
                // arriving, the new success holds [1, 2, 3] in a new reference.
                cases_ = Idle::success(Reference<Value>((*loading->valueReference())->appending(*page)));
            } else {
                cases_ = Idle::success(Reference<Value>(std::move(*page)));
            }
        } else {
            // Copied out before cases_ is replaced, since *loading lives inside it. The copy is
            // what later lets a reader tell which page failed and still show the list.
            Loading ended = *loading;
            cases_ = Idle::failure(std::move(ended), Reference<FailureType>(std::move(*result.failure())));
        }
    }

    void succeed(Value page) { complete(Result::success(std::move(page))); }

    // A cancellation is not recorded as an error: it puts the state back as cancelLoading does.
    // While idle, both paths do nothing.
    void fail(FailureType error) {
        if (detail::failureIsCancellation(error)) {
            cancelLoading();
            return;
        }
        complete(Result::failure(std::move(error)));
    }

    // Returns to success when there is an accumulated value and to initial otherwise. An error
    // that was present before the request started does not come back: failure(next(r), e), then
    // startLoadingNext, then a cancel ends in success(r).
    void cancelLoading() {
        const Loading* loading = loadingCase();
        if (!loading) return;
        if (const auto* r = loading->valueReference()) {
            // The factory takes its reference by value, so *r is copied before the assignment
            // destroys the case it points into.
            cases_ = Idle::success(*r);
        } else {
            cases_ = Idle::initial();
        }
    }

    // ---- Transformations --------------------------------------------------
    template <class Transform>
    auto map(bool preservingID, Transform&& transform) const
        -> PagedRequestState<std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>, FailureType> {
        using Mapped = std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>;
        using Out = PagedRequestState<Mapped, FailureType>;
        // Converts a loading case for both uses below, a running request and the one kept in a
        // failure. The transform runs at most once per call, as a state holds at most one value;
        // without a value it is not called, and error references are passed on unchanged.
        auto mapLoading = [&](const Loading& loading) -> typename Out::Loading {
            if (loading.isNext()) return Out::Loading::next(loading.valueReference()->map(preservingID, transform));
            if (loading.isReloadingFirst()) {
                return Out::Loading::reloadingFirst(loading.valueReference()->map(preservingID, transform));
            }
            return Out::Loading::first();
        };
        if (const Loading* loading = loadingCase()) return Out(mapLoading(*loading));
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) return Out(Out::Idle::success(s->value.map(preservingID, transform)));
        if (const auto* f = idle.failure()) return Out(Out::Idle::failure(mapLoading(f->loading), f->error));
        return Out(Out::Idle::initial());
    }

    // Maps to a member of the value, named by a pointer to a data member or to a const member
    // function, and asks for the identifiers to be preserved. Members of optional type go to the
    // overload below.
    template <class KeyPath>
        requires std::is_member_pointer_v<KeyPath> &&
                 (!OptionalLike<std::remove_cvref_t<std::invoke_result_t<KeyPath, const Value&>>>)
    auto map(KeyPath keyPath) const {
        return map(true, [keyPath](const Value& value) { return std::invoke(keyPath, value); });
    }

    // For a member that is itself optional. The result is absent only when the state holds a value
    // whose member is empty; a state without a value, such as loading(first), gives a present
    // result in the same case.
    template <class KeyPath>
        requires std::is_member_pointer_v<KeyPath> &&
                 OptionalLike<std::remove_cvref_t<std::invoke_result_t<KeyPath, const Value&>>>
    auto map(KeyPath keyPath) const {
        using Wrapped = typename std::remove_cvref_t<std::invoke_result_t<KeyPath, const Value&>>::value_type;
        using Out = PagedRequestState<Wrapped, FailureType>;
        if (const auto* r = valueReferencePointer()) {
            // Spelled as std::optional<Out>() because the return type is deduced and both return
            // statements have to agree; std::nullopt would deduce another type.
            if (!std::invoke(keyPath, r->value()).has_value()) return std::optional<Out>();
        }
        // The member is read a second time here. The check above ensures it was present, and
        // Wrapped makes an own copy, so nothing refers to a temporary optional returned by a
        // member function.
        return std::optional<Out>(
            map(true, [keyPath](const Value& value) { return Wrapped(*std::invoke(keyPath, value)); }));
    }

    // Applies body to the held value and keeps the current case, including the error of a failure.
    // States without a value are left untouched and body is not called. If body throws, the
    // exception leaves before cases_ is assigned.
    template <class Body>
        requires std::invocable<Body, Value&>
    void mapInPlace(Body&& body) {
        auto modifyLoading = [&](const Loading& loading) -> Loading {
            if (loading.isNext()) return Loading::next(loading.valueReference()->modified(body));
            if (loading.isReloadingFirst()) return Loading::reloadingFirst(loading.valueReference()->modified(body));
            return loading;
        };
        if (const Loading* loading = loadingCase()) {
            if (!loading->isFirst()) cases_ = modifyLoading(*loading);
            return;
        }
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) {
            cases_ = Idle::success(s->value.modified(body));
        } else if (const auto* f = idle.failure()) {
            if (!f->loading.isFirst()) cases_ = Idle::failure(modifyLoading(f->loading), f->error);
        }
    }

    void hashInto(std::size_t& seed) const {
        hashCombine(seed, cases_.index());
        if (const Idle* idle = idleCase()) idle->hashInto(seed);
        if (const Loading* loading = loadingCase()) loading->hashInto(seed);
    }
    friend bool operator==(const PagedRequestState&, const PagedRequestState&) = default;

private:
    // Copies the error out of its reference, so the result of the error readers does not depend on
    // this state staying unchanged.
    static std::optional<FailureType> valueOf(const std::optional<Reference<FailureType>>& reference) {
        if (reference) return reference->value();
        return std::nullopt;
    }
    // Null during a request, so the error readers report nothing from the moment a retry starts.
    const typename Idle::Failure* failurePointer() const noexcept {
        return isIdle() ? idleCase()->failure() : nullptr;
    }
    // The one place that knows which cases carry an accumulated value; a new case with a value has
    // to be added here. The pointer refers into cases_, so a transition must copy what it needs
    // before assigning.
    const Reference<Value>* valueReferencePointer() const noexcept {
        if (const Loading* loading = loadingCase()) return loading->valueReference();
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) return &s->value;
        if (const auto* f = idle.failure()) return f->loading.valueReference();
        return nullptr;
    }

    Cases cases_;
};

}  // namespace nvk

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Enables the hash only when both Item and Cursor can be hashed.
template <class Item, class Cursor>
    requires requires(const Item& i, const Cursor& c) {
        std::hash<Item>{}(i);
        std::hash<Cursor>{}(c);
    }
struct std::hash<nvk::DefaultPagedRequestResponse<Item, Cursor>> {
    // Covers the same three members that equality compares, so equal responses hash equally. Items
    // are mixed in one after another in list order.
    std::size_t operator()(const nvk::DefaultPagedRequestResponse<Item, Cursor>& response) const {
        std::size_t seed = 0;
        for (const auto& item : response.items) nvk::hashCombine(seed, item);
        nvk::hashCombine(seed, response.next);
        nvk::hashCombine(seed, response.prev);
        return seed;
    }
};

// Works for any Value and Failure, hashable or not, since hashInto uses case indexes and reference
// identifiers.
template <class Value, class Failure>
struct std::hash<nvk::PagedRequestState<Value, Failure>> {
    std::size_t operator()(const nvk::PagedRequestState<Value, Failure>& state) const noexcept {
        std::size_t seed = 0;
        state.hashInto(seed);
        return seed;
    }
};
