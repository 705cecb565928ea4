#pragma once
// ErrorlessLoadingState<Value>: content that is either loading (perhaps
// with a placeholder to show meanwhile) or loaded; there is no failure
// case. Values are held directly, not in references. Equatable when Value
// is; not hashable.

#include "nvk/RequestState.h"

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

template <class Value>
class ErrorlessLoadingState {
public:
    struct Loading {
        std::optional<Value> placeholder;
        friend bool operator==(const Loading&, const Loading&) requires std::equality_comparable<Value>
        = default;
    };
    struct Loaded {
        Value value;
        friend bool operator==(const Loaded&, const Loaded&) requires std::equality_comparable<Value>
        = default;
    };
    using Cases = std::variant<Loading, Loaded>;

    // Loading without a placeholder.
    ErrorlessLoadingState() : cases_(std::in_place_index<0>) {}
    ErrorlessLoadingState(Loading loading) : cases_(std::move(loading)) {}  // NOLINT(google-explicit-constructor)
    ErrorlessLoadingState(Loaded loaded) : cases_(std::move(loaded)) {}     // NOLINT(google-explicit-constructor)
    // Loaded with the value when given, else loading without a placeholder.
    explicit ErrorlessLoadingState(std::optional<Value> value) {
        if (value) cases_ = Loaded{std::move(*value)};
    }
    static ErrorlessLoadingState loading(std::optional<Value> placeholder = std::nullopt) {
        return Loading{std::move(placeholder)};
    }
    static ErrorlessLoadingState loaded(Value value) { return Loaded{std::move(value)}; }

    // loading(reloading(r)) keeps r's value as placeholder, idle(success(r))
    // becomes loaded; everything else (failures included) is loading
    // without a placeholder.
    template <class Failure>
    explicit ErrorlessLoadingState(const RequestState<Value, Failure>& state) {
        if (const auto* loading = state.loadingCase()) {
            if (const auto* r = loading->reloadingReference()) cases_ = Loading{r->value()};
        } else if (const auto* success = state.idleCase()->success()) {
            cases_ = Loaded{success->value.value()};
        }
    }

    // A loaded state becomes loading with its value as placeholder.
    void startLoading() {
        if (auto* loaded = std::get_if<Loaded>(&cases_)) {
            Value value = std::move(loaded->value);
            cases_ = Loading{std::move(value)};
        }
    }
    void finishLoading(Value value) { cases_ = Loaded{std::move(value)}; }

    // Transforms the loaded value or the placeholder (at most one call); a
    // throw propagates and no state is made.
    template <class Transform>
    auto map(Transform&& transform) const
        -> ErrorlessLoadingState<std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>> {
        using Mapped = std::remove_cvref_t<std::invoke_result_t<Transform, const Value&>>;
        using Out = ErrorlessLoadingState<Mapped>;
        if (const auto* loaded = std::get_if<Loaded>(&cases_)) {
            return Out::loaded(std::invoke(std::forward<Transform>(transform), loaded->value));
        }
        const auto& placeholder = std::get<Loading>(cases_).placeholder;
        if (!placeholder) return Out::loading();
        return Out::loading(std::invoke(std::forward<Transform>(transform), *placeholder));
    }

    const Cases& cases() const noexcept { return cases_; }
    bool isLoading() const noexcept { return cases_.index() == 0; }
    bool isLoaded() const noexcept { return cases_.index() == 1; }
    std::optional<Value> loadedValue() const {
        if (const auto* loaded = std::get_if<Loaded>(&cases_)) return loaded->value;
        return std::nullopt;
    }
    std::optional<Value> placeholder() const {
        if (const auto* loading = std::get_if<Loading>(&cases_)) return loading->placeholder;
        return std::nullopt;
    }
    std::optional<Value> value() const {
        if (const auto* loaded = std::get_if<Loaded>(&cases_)) return loaded->value;
        return std::get<Loading>(cases_).placeholder;
    }

    friend bool operator==(const ErrorlessLoadingState& a, const ErrorlessLoadingState& b)
        requires std::equality_comparable<Value>
    {
        return a.cases_ == b.cases_;
    }

private:
    Cases cases_;
};

}  // namespace nvk
