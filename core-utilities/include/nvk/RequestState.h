#pragma once
// RequestState<Value, Failure>: what a view model or service knows about one
// remote value. Cases, from the outside in:
//
//   idle(initial)                         nothing requested yet
//   idle(success(r))                      the last request brought r
//   idle(failure(first, error: e))        the first load failed
//   idle(failure(reloading(r), error: e)) a reload failed; r still shown
//   loading(first)                        loading with nothing to show
//   loading(reloading(r))                 reloading while r is shown
//
// Every value and error sits in a Reference; a value or error that comes
// in from outside gets a new Reference (a new identifier), and moving
// between cases carries the existing references over. Equality and hashing
// read only case positions and reference identifiers: constant time, no
// requirement on Value or Failure, and a new response always counts as a
// change.
//
// Transitions never fail: an event that does not fit the current case
// leaves the state unchanged. fail() treats a cancellation (isCancellation)
// as a revert to the state before loading started; complete() with a
// failure records it whatever it is.
//
// Failure defaults to ErrorPtr; any error type works (see RequestFailure.h
// for how cancellation is recognised). The unit type is std::monostate.
// A plain value without locks: its owner mutates it from one thread or
// actor at a time; copies may be read anywhere Value and Failure may.

#include "nvk/CasePath.h"
#include "nvk/Hashing.h"
#include "nvk/OptionalLike.h"
#include "nvk/Reference.h"
#include "nvk/RequestFailure.h"
#include "nvk/Result.h"
#include "nvk/TextualDescription.h"
#include "nvk/UnqualifiedTypeName.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

// GCC 12 reports moves of these nested variants as reading an uninitialized
// shared_ptr when sanitizers are on (-O1); the alternatives are always
// initialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nvk {

template <class Value, class FailureType = ErrorPtr>
class RequestState {
public:
    using ValueType = Value;
    using Failure = FailureType;
    static constexpr bool kIsUnit = std::same_as<Value, std::monostate>;

    // ---- Loading ----------------------------------------------------------
    class Loading {
    public:
        struct First {
            friend bool operator==(const First&, const First&) = default;
        };
        struct Reloading {
            Reference<Value> value;
            friend bool operator==(const Reloading&, const Reloading&) = default;
        };
        using Cases = std::variant<First, Reloading>;

        Loading(First c) : cases_(c) {}             // NOLINT(google-explicit-constructor)
        Loading(Reloading c) : cases_(std::move(c)) {}  // NOLINT(google-explicit-constructor)
        static Loading first() { return First{}; }
        static Loading reloading(Reference<Value> value) { return Reloading{std::move(value)}; }

        const Cases& cases() const noexcept { return cases_; }
        bool isFirst() const noexcept { return cases_.index() == 0; }
        // The reloading case's reference, or null.
        const Reference<Value>* reloadingReference() const noexcept {
            const auto* reloading = std::get_if<Reloading>(&cases_);
            return reloading ? &reloading->value : nullptr;
        }

        // ".first" or ".reloading(<value>)"
        std::string debugDescription() const {
            if (const auto* r = reloadingReference()) return ".reloading(" + describing(r->value()) + ")";
            return ".first";
        }

        void hashInto(std::size_t& seed) const {
            hashCombine(seed, cases_.index());
            if (const auto* r = reloadingReference()) hashCombine(seed, r->id());
        }

        static CasePath<Loading, First> firstCase() {
            return {0, "first", [](First c) { return Loading(c); },
                    [](const Loading& l) { return optionalCase<First>(l.cases_); }};
        }
        static CasePath<Loading, Reloading> reloadingCase() {
            return {1, "reloading", [](Reloading c) { return Loading(std::move(c)); },
                    [](const Loading& l) { return optionalCase<Reloading>(l.cases_); }};
        }
        static auto allCasePaths() { return std::tuple{firstCase(), reloadingCase()}; }
        AnyCasePath casePath() const {
            return isFirst() ? AnyCasePath{0, "first"} : AnyCasePath{1, "reloading"};
        }

        friend bool operator==(const Loading&, const Loading&) = default;

    private:
        Cases cases_;
    };

    // ---- Idle -------------------------------------------------------------
    class Idle {
    public:
        struct Initial {
            friend bool operator==(const Initial&, const Initial&) = default;
        };
        struct Success {
            Reference<Value> value;
            friend bool operator==(const Success&, const Success&) = default;
        };
        struct Failure {
            Loading loading;
            Reference<FailureType> error;
            friend bool operator==(const Failure&, const Failure&) = default;
        };
        using Cases = std::variant<Initial, Success, Failure>;

        Idle(Initial c) : cases_(c) {}              // NOLINT(google-explicit-constructor)
        Idle(Success c) : cases_(std::move(c)) {}   // NOLINT(google-explicit-constructor)
        Idle(Failure c) : cases_(std::move(c)) {}   // NOLINT(google-explicit-constructor)
        static Idle initial() { return Initial{}; }
        static Idle success(Reference<Value> value) { return Success{std::move(value)}; }
        static Idle failure(Loading loading, Reference<FailureType> error) {
            return Failure{std::move(loading), std::move(error)};
        }

        const Cases& cases() const noexcept { return cases_; }
        const Success* success() const noexcept { return std::get_if<Success>(&cases_); }
        const Failure* failure() const noexcept { return std::get_if<Failure>(&cases_); }
        bool isInitial() const noexcept { return cases_.index() == 0; }

        void hashInto(std::size_t& seed) const {
            hashCombine(seed, cases_.index());
            if (const auto* s = success()) hashCombine(seed, s->value.id());
            if (const auto* f = failure()) {
                f->loading.hashInto(seed);
                hashCombine(seed, f->error.id());
            }
        }

        static CasePath<Idle, Initial> initialCase() {
            return {0, "initial", [](Initial c) { return Idle(c); },
                    [](const Idle& i) { return optionalCase<Initial>(i.cases_); }};
        }
        static CasePath<Idle, Success> successCase() {
            return {1, "success", [](Success c) { return Idle(std::move(c)); },
                    [](const Idle& i) { return optionalCase<Success>(i.cases_); }};
        }
        static CasePath<Idle, Failure> failureCase() {
            return {2, "failure", [](Failure c) { return Idle(std::move(c)); },
                    [](const Idle& i) { return optionalCase<Failure>(i.cases_); }};
        }
        static auto allCasePaths() { return std::tuple{initialCase(), successCase(), failureCase()}; }
        AnyCasePath casePath() const {
            static constexpr std::string_view names[] = {"initial", "success", "failure"};
            return {cases_.index(), names[cases_.index()]};
        }

        friend bool operator==(const Idle&, const Idle&) = default;

    private:
        Cases cases_;
    };

    // A completion: a success with a Value or a failure with a Failure.
    class Result {
    public:
        static Result success(Value value) { return Result(std::in_place_index<0>, std::move(value)); }
        static Result failure(FailureType failure) { return Result(std::in_place_index<1>, std::move(failure)); }
        // An nvk::Result when failures are ErrorPtr.
        Result(const nvk::Result<Value>& result)  // NOLINT(google-explicit-constructor)
            requires std::same_as<FailureType, ErrorPtr>
            : storage_(result.isSuccess() ? Storage(std::in_place_index<0>, *result.value())
                                          : Storage(std::in_place_index<1>, result.error())) {}

        const Value* value() const noexcept { return std::get_if<0>(&storage_); }
        const FailureType* failure() const noexcept { return std::get_if<1>(&storage_); }
        Value* value() noexcept { return std::get_if<0>(&storage_); }
        FailureType* failure() noexcept { return std::get_if<1>(&storage_); }

    private:
        using Storage = std::variant<Value, FailureType>;
        template <std::size_t I, class V>
        Result(std::in_place_index_t<I> index, V&& v) : storage_(index, std::forward<V>(v)) {}
        Storage storage_;
    };

    using Cases = std::variant<Idle, Loading>;

    // ---- Construction -----------------------------------------------------
    // idle(initial).
    RequestState() : cases_(std::in_place_index<0>, typename Idle::Initial{}) {}
    RequestState(Idle idle) : cases_(std::move(idle)) {}           // NOLINT(google-explicit-constructor)
    RequestState(Loading loading) : cases_(std::move(loading)) {}  // NOLINT(google-explicit-constructor)
    static RequestState idle(Idle idle) { return RequestState(std::move(idle)); }
    static RequestState loading(Loading loading) { return RequestState(std::move(loading)); }

    // idle(success(R(value))).
    static RequestState fromValue(Value value) { return Idle::success(Reference<Value>(std::move(value))); }
    // idle(success(reference)), the reference shared.
    static RequestState fromReference(Reference<Value> reference) { return Idle::success(std::move(reference)); }
    // idle(failure(first, error: R(error))).
    static RequestState fromError(FailureType error) {
        return Idle::failure(Loading::first(), Reference<FailureType>(std::move(error)));
    }
    // Runs body once: idle(success) with its value, or idle(failure(first))
    // with the Failure it threw (not rethrown).
    template <class Body>
        requires std::convertible_to<std::invoke_result_t<Body>, Value>
    static RequestState catching(Body&& body) {
        return detail::catchingFailure<FailureType>(
            std::forward<Body>(body), [](Value value) { return fromValue(std::move(value)); },
            [](FailureType error) { return fromError(std::move(error)); });
    }

    static RequestState loadingFirst() {
        RequestState state;
        state.startLoading();
        return state;
    }
    static RequestState succeeded(Value value) {
        RequestState state = loadingFirst();
        state.complete(Result::success(std::move(value)));
        return state;
    }
    // idle(success(R(unit))): the unit type's "init()" as well.
    static RequestState succeeded() requires kIsUnit { return succeeded(std::monostate{}); }
    static RequestState reloadingValue(Value value) {
        RequestState state = succeeded(std::move(value));
        state.startLoading();
        return state;
    }
    static RequestState failed(FailureType error) {
        RequestState state = loadingFirst();
        state.complete(Result::failure(std::move(error)));
        return state;
    }
    static RequestState completed(Result result) {
        RequestState state = loadingFirst();
        state.complete(std::move(result));
        return state;
    }

    // ---- Reading ----------------------------------------------------------
    const Cases& cases() const noexcept { return cases_; }
    const Idle* idleCase() const noexcept { return std::get_if<Idle>(&cases_); }
    const Loading* loadingCase() const noexcept { return std::get_if<Loading>(&cases_); }

    // The one value reference: in idle(success(r)), idle(failure(reloading(r)))
    // and loading(reloading(r)).
    std::optional<Reference<Value>> valueReference() const {
        if (const auto* r = valueReferencePointer()) return *r;
        return std::nullopt;
    }
    std::optional<Value> value() const {
        if (const auto* r = valueReferencePointer()) return r->value();
        return std::nullopt;
    }

    bool isIdle() const noexcept { return cases_.index() == 0; }
    bool isLoading() const noexcept { return cases_.index() == 1; }
    bool isLoadingFirst() const noexcept { return isLoading() && loadingCase()->isFirst(); }
    bool isReloading() const noexcept { return isLoading() && !loadingCase()->isFirst(); }
    bool hasResult() const noexcept { return isIdle() && !idleCase()->isInitial(); }
    bool isFirstLoadFailure() const noexcept {
        const auto* f = isIdle() ? idleCase()->failure() : nullptr;
        return f && f->loading.isFirst();
    }
    bool isReloadFailure() const noexcept {
        const auto* f = isIdle() ? idleCase()->failure() : nullptr;
        return f && !f->loading.isFirst();
    }

    // "RequestState<Int, Error>.idle(.success(5))" and the like.
    std::string debugDescription() const {
        std::string text = "RequestState<" + unqualifiedTypeName<Value>() + ", " +
                           unqualifiedTypeName<FailureType>() + ">";
        if (const auto* loading = loadingCase()) return text + ".loading(" + loading->debugDescription() + ")";
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) return text + ".idle(.success(" + describing(s->value.value()) + "))";
        if (const auto* f = idle.failure()) {
            return text + ".idle(.failure(" + f->loading.debugDescription() +
                   ", error: " + describing(f->error.value()) + "))";
        }
        return text + ".idle(.initial)";
    }

    // ---- Transitions ------------------------------------------------------
    void startLoading() {
        const Idle* idle = idleCase();
        if (!idle) return;
        if (const auto* s = idle->success()) {
            cases_ = Loading::reloading(s->value);
        } else if (const auto* f = idle->failure()) {
            cases_ = Loading(f->loading);
        } else {
            cases_ = Loading::first();
        }
    }

    void complete(Result result) {
        const Loading* loading = loadingCase();
        if (!loading) return;
        if (Value* v = result.value()) {
            cases_ = Idle::success(Reference<Value>(std::move(*v)));
        } else {
            Loading ended = *loading;
            cases_ = Idle::failure(std::move(ended), Reference<FailureType>(std::move(*result.failure())));
        }
    }

    void succeed(Value value) { complete(Result::success(std::move(value))); }
    void succeed() requires kIsUnit { succeed(std::monostate{}); }

    void fail(FailureType error) {
        if (detail::failureIsCancellation(error)) {
            cancelLoading();
            return;
        }
        complete(Result::failure(std::move(error)));
    }

    void cancelLoading() {
        const Loading* loading = loadingCase();
        if (!loading) return;
        if (const auto* r = loading->reloadingReference()) {
            cases_ = Idle::success(*r);
        } else {
            cases_ = Idle::initial();
        }
    }

    // ---- Transformations --------------------------------------------------
    // The same case with the one value reference (if any) replaced by a
    // reference to transform(value), keeping its identifier when
    // preservingID is true. Whatever transform throws propagates.
    template <class Transform>
    auto map(bool preservingID, Transform&& transform) const
        -> RequestState<std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>, FailureType> {
        using Mapped = std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>;
        using Out = RequestState<Mapped, FailureType>;
        auto mapLoading = [&](const Loading& loading) -> typename Out::Loading {
            if (const auto* r = loading.reloadingReference()) {
                return Out::Loading::reloading(r->map(preservingID, transform));
            }
            return Out::Loading::first();
        };
        if (const Loading* loading = loadingCase()) return Out(mapLoading(*loading));
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) return Out(Out::Idle::success(s->value.map(preservingID, transform)));
        if (const auto* f = idle.failure()) return Out(Out::Idle::failure(mapLoading(f->loading), f->error));
        return Out(Out::Idle::initial());
    }

    // A member path read from the value, identifiers preserved.
    template <class KeyPath>
        requires std::is_member_pointer_v<KeyPath> &&
                 (!OptionalLike<std::remove_cvref_t<std::invoke_result_t<KeyPath, const Value&>>>)
    auto map(KeyPath keyPath) const {
        return map(true, [keyPath](const Value& value) { return std::invoke(keyPath, value); });
    }

    // A member path to an optional-like member: nullopt when the state holds
    // a value whose member is empty.
    template <class KeyPath>
        requires std::is_member_pointer_v<KeyPath> &&
                 OptionalLike<std::remove_cvref_t<std::invoke_result_t<KeyPath, const Value&>>>
    auto map(KeyPath keyPath) const {
        using Wrapped = typename std::remove_cvref_t<std::invoke_result_t<KeyPath, const Value&>>::value_type;
        using Out = RequestState<Wrapped, FailureType>;
        if (const auto* r = valueReferencePointer()) {
            if (!std::invoke(keyPath, r->value()).has_value()) return std::optional<Out>();
        }
        return std::optional<Out>(
            map(true, [keyPath](const Value& value) { return Wrapped(*std::invoke(keyPath, value)); }));
    }

    // Replaces the one value reference (if any) by a new reference (new
    // identifier) to a copy changed by body; body is not called otherwise.
    template <class Body>
        requires std::invocable<Body, Value&>
    void mapInPlace(Body&& body) {
        auto modify = [&](const Reference<Value>& r) { return r.modified(body); };
        if (const Loading* loading = loadingCase()) {
            if (const auto* r = loading->reloadingReference()) cases_ = Loading::reloading(modify(*r));
            return;
        }
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) {
            cases_ = Idle::success(modify(s->value));
        } else if (const auto* f = idle.failure()) {
            if (const auto* r = f->loading.reloadingReference()) {
                cases_ = Idle::failure(Loading::reloading(modify(*r)), f->error);
            }
        }
    }

    // ---- Case paths, equality, hashing ------------------------------------
    static CasePath<RequestState, Idle> idleCasePath() {
        return {0, "idle", [](Idle c) { return RequestState(std::move(c)); },
                [](const RequestState& s) { return optionalCase<Idle>(s.cases_); }};
    }
    static CasePath<RequestState, Loading> loadingCasePath() {
        return {1, "loading", [](Loading c) { return RequestState(std::move(c)); },
                [](const RequestState& s) { return optionalCase<Loading>(s.cases_); }};
    }
    static auto allCasePaths() { return std::tuple{idleCasePath(), loadingCasePath()}; }
    AnyCasePath casePath() const { return isIdle() ? AnyCasePath{0, "idle"} : AnyCasePath{1, "loading"}; }

    void hashInto(std::size_t& seed) const {
        hashCombine(seed, cases_.index());
        if (const Idle* idle = idleCase()) idle->hashInto(seed);
        if (const Loading* loading = loadingCase()) loading->hashInto(seed);
    }

    friend bool operator==(const RequestState&, const RequestState&) = default;

private:
    template <class Case, class Variant>
    static std::optional<Case> optionalCase(const Variant& cases) {
        if (const auto* c = std::get_if<Case>(&cases)) return *c;
        return std::nullopt;
    }

    const Reference<Value>* valueReferencePointer() const noexcept {
        if (const Loading* loading = loadingCase()) return loading->reloadingReference();
        const Idle& idle = *idleCase();
        if (const auto* s = idle.success()) return &s->value;
        if (const auto* f = idle.failure()) return f->loading.reloadingReference();
        return nullptr;
    }

    Cases cases_;
};

}  // namespace nvk

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <class Value, class Failure>
struct std::hash<nvk::RequestState<Value, Failure>> {
    std::size_t operator()(const nvk::RequestState<Value, Failure>& state) const noexcept {
        std::size_t seed = 0;
        state.hashInto(seed);
        return seed;
    }
};
