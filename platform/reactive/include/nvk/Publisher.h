#pragma once
// A publisher is any type with member types Output and Failure and a
// const subscribe(SubscriberPtr<Output, Failure>) that attaches one
// subscriber. Publishers are cheap handles: copies of a subject are the
// same subject, copies of an operator chain describe the same chain, and
// each subscribe() makes an independent subscription.
//
// Operators are templates over this concept; AnyPublisher (AnyPublisher.h)
// hides a concrete publisher type behind the two type parameters.

#include "nvk/Subscriber.h"

#include <concepts>

namespace nvk {

template <class P>
concept Publisher = requires(const P& publisher, SubscriberPtr<typename P::Output, typename P::Failure> subscriber) {
    typename P::Output;
    typename P::Failure;
    { publisher.subscribe(subscriber) } -> std::same_as<void>;
};

template <Publisher P>
using PublisherOutput = typename P::Output;
template <Publisher P>
using PublisherFailure = typename P::Failure;

}  // namespace nvk
