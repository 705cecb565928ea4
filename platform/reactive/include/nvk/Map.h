#pragma once
// The one-value-in, at-most-one-value-out operators:
//
//   map(p, f)                 f(v) for each value
//   compactMap(p, f)          the present results of f (std::optional)
//   filter(p, pred)           the values for which pred holds
//   scan(p, initial, f)       acc = f(acc, v), emitting each acc
//   removeDuplicates(p)       drops a value equal to the one before it
//   removeDuplicates(p, same) the same with a predicate (previous, next)
//   setFailureType<F>(p)      a publisher that cannot fail, typed as failing with F
//
// Each subscription gets its own copy of the function (and of scan's
// accumulator). Values are delivered on the upstream's thread; a dropped
// value asks upstream for one more, so the subscriber's demand is kept.
// The functions must not assume one thread, but an upstream delivers one
// value at a time per subscription (concurrent sends to a subject from
// several threads are the sender's business).

#include "nvk/Publisher.h"
#include "nvk/detail/OperatorInner.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nvk {

namespace detail {

// Step: std::optional<Out>(const In&), called once per upstream value.
template <Publisher Up, class Out, class Step, class OutFailure = typename Up::Failure>
class StepPublisher {
public:
    using Output = Out;
    using Failure = OutFailure;

    StepPublisher(Up upstream, Step step) : upstream_(std::move(upstream)), step_(std::move(step)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream_.subscribe(std::make_shared<Inner>(std::move(subscriber), step_));
    }

private:
    using Base = OperatorInner<typename Up::Output, typename Up::Failure, Out, OutFailure>;
    class Inner final : public Base {
    public:
        Inner(typename Base::Downstream down, Step step) : Base(std::move(down)), step_(std::move(step)) {}
        Demand receive(const typename Up::Output& value) override {
            std::optional<Out> out = step_(value);
            if (!out) return Demand::max(1);
            return this->emit(*out);
        }
        using Base::receive;

    private:
        Step step_;
    };

    Up upstream_;
    Step step_;
};

template <class Out, class Up, class Step>
StepPublisher<Up, Out, Step> makeStep(Up upstream, Step step) {
    return StepPublisher<Up, Out, Step>(std::move(upstream), std::move(step));
}

}  // namespace detail

template <Publisher P, class F>
    requires std::is_invocable_v<const F&, const typename P::Output&>
auto map(P publisher, F transform) {
    using R = std::decay_t<std::invoke_result_t<const F&, const typename P::Output&>>;
    return detail::makeStep<R>(std::move(publisher), [f = std::move(transform)](const typename P::Output& v) {
        return std::optional<R>(std::invoke(f, v));
    });
}

template <Publisher P, class F>
    requires std::is_invocable_v<const F&, const typename P::Output&>
auto compactMap(P publisher, F transform) {
    using R = typename std::decay_t<std::invoke_result_t<const F&, const typename P::Output&>>::value_type;
    return detail::makeStep<R>(std::move(publisher), [f = std::move(transform)](const typename P::Output& v) {
        return std::optional<R>(std::invoke(f, v));
    });
}

template <Publisher P, class Pred>
    requires std::is_invocable_r_v<bool, const Pred&, const typename P::Output&>
auto filter(P publisher, Pred isIncluded) {
    using T = typename P::Output;
    return detail::makeStep<T>(std::move(publisher), [f = std::move(isIncluded)](const T& v) {
        return std::invoke(f, v) ? std::optional<T>(v) : std::nullopt;
    });
}

template <Publisher P, class Acc, class F>
    requires std::is_invocable_r_v<Acc, const F&, const Acc&, const typename P::Output&>
auto scan(P publisher, Acc initial, F next) {
    return detail::makeStep<Acc>(std::move(publisher), [acc = std::move(initial), f = std::move(next)](
                                                          const typename P::Output& v) mutable {
        acc = std::invoke(f, std::as_const(acc), v);
        return std::optional<Acc>(acc);
    });
}

template <Publisher P, class Same>
    requires std::is_invocable_r_v<bool, const Same&, const typename P::Output&, const typename P::Output&>
auto removeDuplicates(P publisher, Same isDuplicate) {
    using T = typename P::Output;
    return detail::makeStep<T>(std::move(publisher), [last = std::optional<T>(), f = std::move(isDuplicate)](
                                                        const T& v) mutable -> std::optional<T> {
        if (last && std::invoke(f, std::as_const(*last), v)) return std::nullopt;
        last = v;
        return v;
    });
}

template <Publisher P>
    requires std::equality_comparable<typename P::Output>
auto removeDuplicates(P publisher) {
    return removeDuplicates(std::move(publisher), std::equal_to<>());
}

template <class F, Publisher P>
    requires std::is_same_v<typename P::Failure, Never>
auto setFailureType(P publisher) {
    using T = typename P::Output;
    auto identity = [](const T& v) { return std::optional<T>(v); };
    return detail::StepPublisher<P, T, decltype(identity), F>(std::move(publisher), identity);
}

}  // namespace nvk
