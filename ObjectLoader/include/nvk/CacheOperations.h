#pragma once
// The coroutines behind the caches' operations. Each operation is a plain
// function that hands its body to runOn, so one coroutine is generated per
// result type rather than per operation and item type; the void forms are
// compiled once in the library.

#include "nvk/Async.h"
#include "nvk/SerialExecutor.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace nvk::object_loader {

// Hops onto the executor when awaited, then runs body there; what body
// returns or throws is the result.
template <class T>
Async<T> runOn(std::shared_ptr<SerialExecutor> executor, std::function<T()> body) {
    co_await executor->hop();
    co_return body();
}

extern template Async<void> runOn<void>(std::shared_ptr<SerialExecutor>, std::function<void()>);

// Awaits the operation (none gives T()); a failure is handed to report,
// then thrown on.
template <class T>
Async<T> reportingFailure(std::optional<Async<T>> operation,
                          std::function<void(const std::exception_ptr&)> report) {
    if (!operation) co_return T();
    try {
        co_return co_await std::move(*operation);
    } catch (...) {
        report(std::current_exception());
        throw;
    }
}

extern template Async<void> reportingFailure<void>(std::optional<Async<void>>,
                                                   std::function<void(const std::exception_ptr&)>);

}  // namespace nvk::object_loader
