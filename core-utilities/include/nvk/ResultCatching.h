#pragma once
// The asynchronous form of Result::catching: awaits `body` once and keeps
// what it returned or threw (converted with toError) as a Result; the
// returned Async itself never throws. Like every Async, it resumes its
// awaiter on the awaiter's executor, so a caller running on an actor is
// back on that actor when it reads the result.

#include <exception>
#include <utility>

#include "nvk/Async.h"
#include "nvk/Result.h"

namespace nvk {

template <class T>
Async<Result<T>> resultCatching(Async<T> body) {
    std::exception_ptr thrown;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(body);
            co_return Result<T>::success();
        } else {
            co_return Result<T>::success(co_await std::move(body));
        }
    } catch (...) {
        thrown = std::current_exception();
    }
    co_return Result<T>::failure(toError(thrown));
}

}  // namespace nvk
