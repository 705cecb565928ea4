#pragma once
// A publisher of one value: each subscriber receives it on its first
// demand, then the completion. It cannot fail.

#include "nvk/Publisher.h"
#include "nvk/detail/ValuesSubscription.h"

#include <memory>
#include <utility>
#include <vector>

namespace nvk {

template <class OutputT>
class Just {
public:
    using Output = OutputT;
    using Failure = Never;

    explicit Just(Output value) : values_(std::make_shared<const std::vector<Output>>(1, std::move(value))) {}

    const Output& output() const { return values_->front(); }
    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        detail::ValuesSubscription<Output, Failure>::start(std::move(subscriber), values_);
    }

private:
    std::shared_ptr<const std::vector<Output>> values_;
};

}  // namespace nvk
