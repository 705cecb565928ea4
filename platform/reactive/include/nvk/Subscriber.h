#pragma once
// The receiving end of a publisher. A publisher calls, in this order:
// receive(subscription) once, then receive(value) for each value within
// the demand the subscriber asked for (the returned Demand adds to it),
// then at most one receive(completion). Calls arrive on the sending
// thread; a publisher never holds its own lock while calling, so a
// subscriber may send to or subscribe to the same publisher from inside
// its callbacks. Subscribers are held by std::shared_ptr: the publisher
// keeps its subscriber alive until completion or cancellation.

#include "nvk/Completion.h"
#include "nvk/Demand.h"
#include "nvk/Subscription.h"

#include <memory>

namespace nvk {

template <class Input, class Failure>
class Subscriber {
public:
    using InputType = Input;
    using FailureType = Failure;

    virtual ~Subscriber() = default;
    virtual void receive(std::shared_ptr<Subscription> subscription) = 0;
    virtual Demand receive(const Input& value) = 0;
    virtual void receive(const Completion<Failure>& completion) = 0;

protected:
    Subscriber() = default;
    Subscriber(const Subscriber&) = default;
    Subscriber& operator=(const Subscriber&) = default;
};

template <class Input, class Failure>
using SubscriberPtr = std::shared_ptr<Subscriber<Input, Failure>>;

}  // namespace nvk
