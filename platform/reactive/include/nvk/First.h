#pragma once
// first(p): the first value of p, then finished; the upstream is cancelled
// as soon as that value has arrived. An upstream that ends without a value
// passes its completion on.

#include "nvk/Publisher.h"
#include "nvk/detail/OperatorInner.h"

#include <memory>
#include <utility>

namespace nvk {

template <Publisher Up>
class First {
public:
    using Output = typename Up::Output;
    using Failure = typename Up::Failure;

    explicit First(Up upstream) : upstream_(std::move(upstream)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber)));
    }

private:
    using Base = detail::OperatorInner<Output, Failure, Output, Failure>;
    class Inner final : public Base {
    public:
        using Base::Base;
        using Base::receive;
        Demand receive(const Output& value) override {
            // Ended before delivering, so a value sent re-entrantly from the
            // subscriber finds it done.
            auto [up, down] = this->detach();
            if (!down) return Demand::none();
            if (up) up->cancel();
            down->receive(value);
            down->receive(Completion<Failure>::finished());
            return Demand::none();
        }
    };

    Up upstream_;
};

template <Publisher P>
First<P> first(P publisher) {
    return First<P>(std::move(publisher));
}

}  // namespace nvk
