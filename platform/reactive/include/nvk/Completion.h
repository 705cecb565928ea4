#pragma once
// How a publisher ended: finished normally, or failed with a value of its
// Failure type (ErrorPtr for publishers that fail with any error). A
// publisher whose Failure is Never can only finish.

#include "nvk/Never.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

template <class Failure>
class Completion {
public:
    static Completion finished() { return Completion(); }
    static Completion failure(Failure error)
        requires(!std::is_same_v<Failure, Never>)
    {
        Completion c;
        c.failure_.emplace(std::move(error));
        return c;
    }

    bool isFinished() const noexcept { return !failure_.has_value(); }
    bool isFailure() const noexcept { return failure_.has_value(); }
    // Only valid when isFailure().
    const Failure& error() const { return *failure_; }

private:
    Completion() = default;
    std::optional<Failure> failure_;
};

}  // namespace nvk
