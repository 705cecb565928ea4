#pragma once
// Result<T>: either a success holding a T or a failure holding an ErrorPtr.
// A plain value type; copies share the (immutable) error. Result<void> is a
// success without a value or a failure.
//
// A failure always holds an error: failure(nullptr) is a programmer error
// and is replaced by an "nvk.UnknownError" so that error() of a failure is
// never null.

#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "nvk/Error.h"

namespace nvk {

namespace detail {
inline ErrorPtr nonNullError(ErrorPtr error) {
    if (error) return error;
    return std::make_shared<const Error>("nvk.UnknownError", 0, "failure without an error");
}
}  // namespace detail

template <class T>
class Result {
public:
    using Success = T;

    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(ErrorPtr error) {
        return Result(std::in_place_index<1>, detail::nonNullError(std::move(error)));
    }

    // Runs body once; a returned value gives a success, anything thrown a
    // failure holding toError() of it. Never throws itself.
    template <class Body>
        requires std::convertible_to<std::invoke_result_t<Body>, T>
    static Result catching(Body&& body) {
        try {
            return success(std::forward<Body>(body)());
        } catch (...) {
            return failure(toError(std::current_exception()));
        }
    }

    bool isSuccess() const noexcept { return storage_.index() == 0; }
    bool isFailure() const noexcept { return storage_.index() == 1; }

    // The success value, or nullopt for a failure.
    std::optional<T> value() const& {
        if (isSuccess()) return std::get<0>(storage_);
        return std::nullopt;
    }
    std::optional<T> value() && {
        if (isSuccess()) return std::get<0>(std::move(storage_));
        return std::nullopt;
    }
    // The failure's error, or nullptr for a success.
    ErrorPtr error() const {
        if (isFailure()) return std::get<1>(storage_);
        return nullptr;
    }

    // The success value; a failure rethrows its error with its dynamic type.
    const T& get() const& {
        if (isFailure()) std::get<1>(storage_)->raise();
        return std::get<0>(storage_);
    }
    T get() && {
        if (isFailure()) std::get<1>(storage_)->raise();
        return std::get<0>(std::move(storage_));
    }

    // Successes compare by value; failures are equal only when they hold the
    // same error object.
    friend bool operator==(const Result& a, const Result& b)
        requires std::equality_comparable<T>
    {
        return a.storage_ == b.storage_;
    }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& v) : storage_(index, std::forward<V>(v)) {}

    std::variant<T, ErrorPtr> storage_;
};

template <>
class Result<void> {
public:
    using Success = void;

    static Result success() { return Result(nullptr); }
    static Result failure(ErrorPtr error) { return Result(detail::nonNullError(std::move(error))); }

    template <class Body>
        requires std::is_void_v<std::invoke_result_t<Body>>
    static Result catching(Body&& body) {
        try {
            std::forward<Body>(body)();
            return success();
        } catch (...) {
            return failure(toError(std::current_exception()));
        }
    }

    bool isSuccess() const noexcept { return error_ == nullptr; }
    bool isFailure() const noexcept { return error_ != nullptr; }
    const ErrorPtr& error() const noexcept { return error_; }
    void get() const {
        if (error_) error_->raise();
    }

    friend bool operator==(const Result& a, const Result& b) { return a.error_ == b.error_; }

private:
    explicit Result(ErrorPtr error) : error_(std::move(error)) {}
    ErrorPtr error_;
};

}  // namespace nvk
