#pragma once
// A publisher of Output values failing with Failure whose concrete type is
// hidden. Copies share the wrapped publisher (which is kept alive by every
// copy); subscribe() forwards to it unchanged.

#include "nvk/Publisher.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace nvk {

template <class OutputT, class FailureT>
class AnyPublisher {
public:
    using Output = OutputT;
    using Failure = FailureT;

    template <Publisher P>
        requires std::is_same_v<typename P::Output, Output> && std::is_same_v<typename P::Failure, Failure> &&
                 (!std::is_same_v<std::decay_t<P>, AnyPublisher>)
    explicit AnyPublisher(P publisher) : box_(std::make_shared<Box<P>>(std::move(publisher))) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { box_->subscribe(std::move(subscriber)); }

private:
    struct BoxBase {
        virtual ~BoxBase() = default;
        virtual void subscribe(SubscriberPtr<Output, Failure> subscriber) const = 0;
    };
    template <class P>
    struct Box final : BoxBase {
        explicit Box(P p) : publisher(std::move(p)) {}
        void subscribe(SubscriberPtr<Output, Failure> subscriber) const override { publisher.subscribe(std::move(subscriber)); }
        P publisher;
    };
    std::shared_ptr<const BoxBase> box_;
};

template <Publisher P>
AnyPublisher<typename P::Output, typename P::Failure> eraseToAnyPublisher(P publisher) {
    return AnyPublisher<typename P::Output, typename P::Failure>(std::move(publisher));
}

}  // namespace nvk
