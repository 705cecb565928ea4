#pragma once
// A property written on a service's own executor (any thread) and watched
// from the main executor. The value lives in a SendableCurrentValueSubject;
// a write with the duplicate predicate present is dropped when the
// predicate holds (test and store are one step under the subject's lock).
//
// projectedValue() re-delivers the subject on the main executor: a
// subscriber first receives the value current at subscription, then every
// stored value, each as its own later turn of the main executor, in order,
// and never inside the subscribe call or the write (not even when the
// writer is on the main thread). Copies share the subject.

#include "nvk/AnyPublisher.h"
#include "nvk/DedupingPublished.h"
#include "nvk/MainExecutor.h"
#include "nvk/ReceiveOn.h"

#include <concepts>
#include <functional>
#include <utility>

namespace nvk {

template <class Value>
class MainActorPublished {
public:
    using Predicate = std::function<bool(const Value& current, const Value& next)>;

    explicit MainActorPublished(Value wrappedValue) : subject_(std::move(wrappedValue)) {}
    MainActorPublished(Value wrappedValue, bool removeDuplicates)
        requires std::equality_comparable<Value>
        : subject_(std::move(wrappedValue)) {
        if (removeDuplicates) removeDuplicatesPredicate_ = std::equal_to<Value>();
    }

    Value wrappedValue() const { return subject_.value(); }
    void setWrappedValue(const Value& value) const { detail::guardedWrite(subject_, removeDuplicatesPredicate_, value); }
    template <class Body>
        requires std::invocable<Body, Value&>
    void modify(Body&& body) const {
        Value copy = wrappedValue();
        std::invoke(std::forward<Body>(body), copy);
        setWrappedValue(copy);
    }

    AnyPublisher<Value, Never> projectedValue() const {
        return eraseToAnyPublisher(receiveOn(subject_, MainExecutor::shared()));
    }

private:
    SendableCurrentValueSubject<Value> subject_;
    Predicate removeDuplicatesPredicate_;
};

}  // namespace nvk
