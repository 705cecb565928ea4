#pragma once
// The outcome of an operation: a value or an error (ErrorPtr, never null).
// A plain value type; copies share the error object, which is immutable.
// Result<void> holds no value on success.

#include "nvk/Error.h"

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

template <class T>
class Result {
public:
    using Value = T;

    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    // A null error is replaced by a generic one so that failure always carries an error.
    static Result failure(ErrorPtr error) { return Result(std::in_place_index<1>, nonNull(std::move(error))); }
    // Runs f and keeps what it returned or threw (converted with toError).
    template <class F>
    static Result catching(F&& f) {
        try {
            return success(std::forward<F>(f)());
        } catch (...) {
            return failure(toError(std::current_exception()));
        }
    }

    bool isSuccess() const noexcept { return storage_.index() == 0; }
    bool isFailure() const noexcept { return storage_.index() == 1; }

    // The value; throws the error (with its dynamic type) on failure.
    const T& get() const& {
        if (isFailure()) std::get<1>(storage_)->raise();
        return std::get<0>(storage_);
    }
    T&& get() && {
        if (isFailure()) std::get<1>(storage_)->raise();
        return std::get<0>(std::move(storage_));
    }
    // Null on failure.
    const T* value() const noexcept { return std::get_if<0>(&storage_); }
    T* value() noexcept { return std::get_if<0>(&storage_); }
    // Null on success.
    ErrorPtr error() const { return isFailure() ? std::get<1>(storage_) : nullptr; }

    template <class F>
    auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>> {
        using U = std::invoke_result_t<F, const T&>;
        if (isFailure()) return Result<U>::failure(std::get<1>(storage_));
        if constexpr (std::is_void_v<U>) {
            std::forward<F>(f)(std::get<0>(storage_));
            return Result<U>::success();
        } else {
            return Result<U>::success(std::forward<F>(f)(std::get<0>(storage_)));
        }
    }

    friend bool operator==(const Result& a, const Result& b)
        requires requires(const T& x) { { x == x } -> std::convertible_to<bool>; }
    {
        if (a.isSuccess() != b.isSuccess()) return false;
        if (a.isSuccess()) return std::get<0>(a.storage_) == std::get<0>(b.storage_);
        return std::get<1>(a.storage_) == std::get<1>(b.storage_);
    }

private:
    template <std::size_t I, class A>
    Result(std::in_place_index_t<I> tag, A&& a) : storage_(tag, std::forward<A>(a)) {}
    static ErrorPtr nonNull(ErrorPtr e) {
        return e ? std::move(e) : std::make_shared<Error>("nvk.Result", 1, "Failure without an error");
    }
    std::variant<T, ErrorPtr> storage_;
};

template <>
class Result<void> {
public:
    using Value = void;

    static Result success() { return Result(nullptr); }
    static Result failure(ErrorPtr error) {
        return Result(error ? std::move(error) : std::make_shared<Error>("nvk.Result", 1, "Failure without an error"));
    }
    template <class F>
    static Result catching(F&& f) {
        try {
            std::forward<F>(f)();
            return success();
        } catch (...) {
            return failure(toError(std::current_exception()));
        }
    }

    bool isSuccess() const noexcept { return error_ == nullptr; }
    bool isFailure() const noexcept { return error_ != nullptr; }
    void get() const {
        if (error_) error_->raise();
    }
    ErrorPtr error() const { return error_; }

    friend bool operator==(const Result& a, const Result& b) { return a.error_ == b.error_; }

private:
    explicit Result(ErrorPtr e) : error_(std::move(e)) {}
    ErrorPtr error_;
};

}  // namespace nvk
