#pragma once
// A publisher that fails at subscription with one error and has no values.

#include "nvk/Publisher.h"
#include "nvk/detail/ValuesSubscription.h"

#include <memory>
#include <utility>

namespace nvk {

template <class OutputT, class FailureT>
class Fail {
public:
    using Output = OutputT;
    using Failure = FailureT;

    explicit Fail(Failure error) : error_(std::move(error)) {}

    const Failure& error() const { return error_; }
    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        subscriber->receive(std::static_pointer_cast<Subscription>(std::make_shared<detail::NoValuesSubscription>()));
        subscriber->receive(Completion<Failure>::failure(error_));
    }

private:
    Failure error_;
};

}  // namespace nvk
