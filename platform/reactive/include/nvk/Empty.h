#pragma once
// A publisher without values: it finishes at subscription, or, made with
// completeImmediately false, never ends at all.

#include "nvk/Publisher.h"
#include "nvk/detail/ValuesSubscription.h"

#include <memory>

namespace nvk {

template <class OutputT, class FailureT = Never>
class Empty {
public:
    using Output = OutputT;
    using Failure = FailureT;

    explicit Empty(bool completeImmediately = true) : completeImmediately_(completeImmediately) {}

    bool completeImmediately() const noexcept { return completeImmediately_; }
    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        subscriber->receive(std::static_pointer_cast<Subscription>(std::make_shared<detail::NoValuesSubscription>()));
        if (completeImmediately_) subscriber->receive(Completion<Failure>::finished());
    }

private:
    bool completeImmediately_;
};

}  // namespace nvk
