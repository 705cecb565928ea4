#pragma once
// Per-property change streams for observable objects. An adopter owns a
// property publisher derived from AnyPropertyPublisher<Self>, which holds
// one PassthroughSubject per published property; the adopter sends each
// new value of a property to its subject. publisher() reads the property
// now and returns a stream that starts with that value and goes on with
// every later send; for equality-comparable values it also drops a value
// equal to the one before it. Runs on the adopter's executor (the main
// thread for MainActorPublishable).

#include "nvk/AnyPublisher.h"
#include "nvk/Concatenate.h"
#include "nvk/Map.h"
#include "nvk/PassthroughSubject.h"

#include <concepts>
#include <functional>
#include <type_traits>

namespace nvk {

template <class Object>
class AnyPropertyPublisher {
public:
    // The object owns its property publisher, so the reference is not kept alive.
    explicit AnyPropertyPublisher(Object& object) : object_(object) {}
    virtual ~AnyPropertyPublisher() = default;
    AnyPropertyPublisher(const AnyPropertyPublisher&) = delete;
    AnyPropertyPublisher& operator=(const AnyPropertyPublisher&) = delete;

    Object& object() const { return object_; }

    // keyPath: a member pointer or a callable reading the property from the object.
    template <class Value, class KeyPath>
    AnyPublisher<Value, Never> publisher(const PassthroughSubject<Value>& subject, KeyPath&& keyPath) const {
        Value current = std::invoke(std::forward<KeyPath>(keyPath), std::as_const(object_));
        auto stream = prepend(subject, std::move(current));
        if constexpr (std::equality_comparable<Value>) {
            return AnyPublisher<Value, Never>(removeDuplicates(std::move(stream)));
        } else {
            return AnyPublisher<Value, Never>(std::move(stream));
        }
    }

private:
    Object& object_;
};

template <class T>
concept Publishable = requires(T& t) {
    typename T::PropertyPublisher;
    requires std::derived_from<typename T::PropertyPublisher, AnyPropertyPublisher<T>>;
    { t.propertyPublisher() } -> std::convertible_to<typename T::PropertyPublisher&>;
};

// The same contract for objects confined to the main thread.
template <class T>
concept MainActorPublishable = Publishable<T>;

}  // namespace nvk
