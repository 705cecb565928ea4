#pragma once
// A request state paired with a cached response: a value known from before
// (a stored response) that stands in for the loaded value until a request
// brings one. value() is the request state's value when it has one and the
// cached response otherwise; resolvedRequestState() gives readers that
// only know request states the same view.
//
// CachedRequestState pairs a RequestState, CachedPagedRequestState a
// PagedRequestState. Equality and hashing read the request state and the
// cached reference's identifier, never the cached value. Plain values
// without locks, mutated by their owner only.

#include "nvk/Hashing.h"
#include "nvk/PagedRequestState.h"
#include "nvk/Reference.h"
#include "nvk/RequestState.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nvk {

namespace detail {

// The operations both cached states share; State is the wrapped state type.
template <class Derived, class State, class Value>
class CachedStateBase {
public:
    // true when the request state itself holds a value; the cache is not
    // consulted.
    bool hasRequestValue() const { return self().requestState.valueReference().has_value(); }

    std::optional<Value> value() const {
        if (auto requestValue = self().requestState.value()) return requestValue;
        if (self()._cachedResponse) return self()._cachedResponse->value();
        return std::nullopt;
    }

    std::optional<Reference<Value>> valueReference() const {
        if (auto reference = self().requestState.valueReference()) return reference;
        return self()._cachedResponse;
    }

    // idle(success(c)) sharing the cached reference c when the request state
    // holds no value and a cache exists; otherwise the request state.
    State resolvedRequestState() const {
        if (!hasRequestValue() && self()._cachedResponse) {
            return State::Idle::success(*self()._cachedResponse);
        }
        return self().requestState;
    }

    // Replaces the cached reference by a new one holding a copy changed by
    // body, then changes the request state's value the same way.
    template <class Body>
        requires std::invocable<Body, Value&>
    void mapInPlace(Body&& body) {
        auto& derived = static_cast<Derived&>(*this);
        if (derived._cachedResponse) derived._cachedResponse = derived._cachedResponse->modified(body);
        derived.requestState.mapInPlace(body);
    }

    void hashInto(std::size_t& seed) const {
        self().requestState.hashInto(seed);
        hashCombine(seed, self()._cachedResponse.has_value());
        if (self()._cachedResponse) hashCombine(seed, self()._cachedResponse->id());
    }

protected:
    template <class Transform>
    static auto mapCache(const std::optional<Reference<Value>>& cached, bool preservingID, Transform& transform) {
        using Mapped = std::remove_cvref_t<std::invoke_result_t<Transform&, const Value&>>;
        if (!cached) return std::optional<Reference<Mapped>>();
        return std::optional<Reference<Mapped>>(cached->map(preservingID, transform));
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace detail

template <class Value, class FailureType = ErrorPtr>
struct CachedRequestState
    : detail::CachedStateBase<CachedRequestState<Value, FailureType>, RequestState<Value, FailureType>, Value> {
    RequestState<Value, FailureType> requestState;
    std::optional<Reference<Value>> _cachedResponse;

    // idle(initial), no cached response.
    CachedRequestState() = default;
    // The given request state; the cached response R(value) when given.
    CachedRequestState(std::optional<Value> cachedResponse, RequestState<Value, FailureType> state)
        : requestState(std::move(state)) {
        if (cachedResponse) _cachedResponse.emplace(std::move(*cachedResponse));
    }
    // idle(success(R(value))) and a second, separate R(value) as cache.
    static CachedRequestState withValue(const Value& value) {
        return CachedRequestState(value, RequestState<Value, FailureType>::fromValue(value));
    }

    // The cache mapped first (at most one call), then the request state; a
    // throw from either leaves nothing behind.
    template <class Transform>
    auto map(bool preservingID, Transform&& transform) const {
        using Mapped = std::remove_cvref_t<std::invoke_result_t<Transform&, const Value&>>;
        CachedRequestState<Mapped, FailureType> out;
        out._cachedResponse = this->mapCache(_cachedResponse, preservingID, transform);
        out.requestState = requestState.map(preservingID, transform);
        return out;
    }

    friend bool operator==(const CachedRequestState& a, const CachedRequestState& b) {
        return a.requestState == b.requestState && a._cachedResponse == b._cachedResponse;
    }
};

template <PagedRequestResponse Value, class FailureType = ErrorPtr>
struct CachedPagedRequestState
    : detail::CachedStateBase<CachedPagedRequestState<Value, FailureType>, PagedRequestState<Value, FailureType>,
                              Value> {
    PagedRequestState<Value, FailureType> requestState;
    std::optional<Reference<Value>> _cachedResponse;

    CachedPagedRequestState() = default;
    CachedPagedRequestState(std::optional<Value> cachedResponse, PagedRequestState<Value, FailureType> state)
        : requestState(std::move(state)) {
        if (cachedResponse) _cachedResponse.emplace(std::move(*cachedResponse));
    }
    // idle(initial) with the cached response R(value).
    explicit CachedPagedRequestState(Value cachedResponse)
        : CachedPagedRequestState(std::optional<Value>(std::move(cachedResponse)), {}) {}

    std::optional<Value> cachedResponse() const {
        if (_cachedResponse) return _cachedResponse->value();
        return std::nullopt;
    }
    void cache(Value value) { _cachedResponse.emplace(std::move(value)); }

    // The plain cached state: the converted request state, the same cache.
    CachedRequestState<Value, FailureType> cachedRequestState() const {
        CachedRequestState<Value, FailureType> out;
        out.requestState = requestState.requestState();
        out._cachedResponse = _cachedResponse;
        return out;
    }

    template <class Transform>
    auto map(bool preservingID, Transform&& transform) const {
        using Mapped = std::remove_cvref_t<std::invoke_result_t<Transform&, const Value&>>;
        CachedPagedRequestState<Mapped, FailureType> out;
        out._cachedResponse = this->mapCache(_cachedResponse, preservingID, transform);
        out.requestState = requestState.map(preservingID, transform);
        return out;
    }

    friend bool operator==(const CachedPagedRequestState& a, const CachedPagedRequestState& b) {
        return a.requestState == b.requestState && a._cachedResponse == b._cachedResponse;
    }
};

}  // namespace nvk

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <class Value, class Failure>
struct std::hash<nvk::CachedRequestState<Value, Failure>> {
    std::size_t operator()(const nvk::CachedRequestState<Value, Failure>& state) const noexcept {
        std::size_t seed = 0;
        state.hashInto(seed);
        return seed;
    }
};

template <class Value, class Failure>
struct std::hash<nvk::CachedPagedRequestState<Value, Failure>> {
    std::size_t operator()(const nvk::CachedPagedRequestState<Value, Failure>& state) const noexcept {
        std::size_t seed = 0;
        state.hashInto(seed);
        return seed;
    }
};
