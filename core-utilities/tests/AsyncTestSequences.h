#pragma once
// Small asynchronous sequences for the tests of the sequence utilities.

#include "nvk/Async.h"
#include "nvk/Cancellation.h"
#include "nvk/Error.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace nvk::test_support {

// Yields `values`, then ends, or fails with `error` when one is given.
// Counts how many iterators were made.
template <class T>
struct ListSequence {
    explicit ListSequence(std::vector<T> v, ErrorPtr e = nullptr) : values(std::move(v)), error(std::move(e)) {}

    std::vector<T> values;
    ErrorPtr error;
    std::shared_ptr<std::atomic<int>> iteratorsMade = std::make_shared<std::atomic<int>>(0);

    struct Iterator {
        std::vector<T> values;
        ErrorPtr error;
        std::size_t position = 0;
        Async<std::optional<T>> next() {
            if (position < values.size()) co_return values[position++];
            if (error) error->raise();
            co_return std::nullopt;
        }
    };
    Iterator makeAsyncIterator() const {
        iteratorsMade->fetch_add(1);
        return Iterator{values, error};
    }
};

// Yields 0, 1, 2, ... until the task reading it is cancelled, then ends.
// Copies share `produced`, the count of elements all their iterators have
// handed out.
struct EndlessSequence {
    std::shared_ptr<std::atomic<int>> produced = std::make_shared<std::atomic<int>>(0);

    struct Iterator {
        std::shared_ptr<std::atomic<int>> produced;
        Async<std::optional<int>> next() {
            if (isTaskCancelled()) co_return std::nullopt;
            co_return produced->fetch_add(1);
        }
    };
    Iterator makeAsyncIterator() const { return Iterator{produced}; }
};

inline ErrorPtr testError(std::int64_t code) { return std::make_shared<Error>("Test.Error", code); }

}  // namespace nvk::test_support
