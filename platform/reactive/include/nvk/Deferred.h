#pragma once
// A publisher made anew for every subscriber: subscribing calls the factory
// (on the subscribing thread) and subscribes to what it returns. Nothing
// runs before a subscriber arrives.

#include "nvk/Publisher.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace nvk {

template <class Factory>
class Deferred {
public:
    using Made = std::invoke_result_t<const Factory&>;
    using Output = typename Made::Output;
    using Failure = typename Made::Failure;

    explicit Deferred(Factory factory) : factory_(std::move(factory)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { factory_().subscribe(std::move(subscriber)); }

private:
    Factory factory_;
};

}  // namespace nvk
