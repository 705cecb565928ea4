#pragma once
// Small operators composed of the standard ones. None schedules work:
// values arrive on the upstream's thread unless an executor is passed.
//
//   withPrevious(p)             (none, a), (a, b), (b, c) ...
//   withLatestFrom(p, other)    one pair per value of p with other's latest
//                               value (none before it has one); values of
//                               other alone emit nothing
//   uniqued(p, key)             a value only the first time its key is seen
//   then(p, next)               ignores p's values; after p finishes, next
//   throttleIf(p, condition, interval, executor, latest)
//                               throttle when condition holds, else p itself
//   mapToVoid(p)                Void for every value
//   assignWeakly(p, member, object)
//                               writes into the object while it lives,
//                               never keeping it alive
//   asyncStream(p, policy)      the values as an AsyncStream; stopping the
//                               iteration cancels the subscription
//   orJustNil(optional p)       p's values as optionals, or one none
//   cancelOnDeinit(token, object)
//                               cancels the token when the object goes away

#include "nvk/AnyCancellable.h"
#include "nvk/AnyPublisher.h"
#include "nvk/AsyncStream.h"
#include "nvk/CombineLatest.h"
#include "nvk/Concatenate.h"
#include "nvk/DeallocationObservable.h"
#include "nvk/Empty.h"
#include "nvk/HandleEvents.h"
#include "nvk/Just.h"
#include "nvk/Map.h"
#include "nvk/Merge.h"
#include "nvk/Reference.h"
#include "nvk/Sink.h"
#include "nvk/Throttle.h"
#include "nvk/Void.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace nvk {

template <class T>
struct WithPrevious {
    std::optional<T> previous;
    T current;
    friend bool operator==(const WithPrevious&, const WithPrevious&) = default;
};

template <Publisher P>
auto withPrevious(P publisher) {
    using T = typename P::Output;
    auto pairs = scan(std::move(publisher), std::optional<WithPrevious<T>>(),
                      [](const std::optional<WithPrevious<T>>& acc, const T& value) {
                          return std::optional<WithPrevious<T>>(
                              WithPrevious<T>{acc ? std::optional<T>(acc->current) : std::nullopt, value});
                      });
    return compactMap(std::move(pairs), [](const std::optional<WithPrevious<T>>& acc) { return acc; });
}

template <Publisher P, Publisher Other>
    requires std::is_same_v<typename P::Failure, typename Other::Failure>
auto withLatestFrom(P publisher, Other other) {
    using T = typename P::Output;
    using O = std::optional<typename Other::Output>;
    auto wrapped = map(std::move(publisher), [](const T& value) { return Reference<T>(value); });
    auto latest = prepend(map(std::move(other), [](const typename Other::Output& v) { return O(v); }), O());
    auto combined = removeDuplicates(combineLatest(std::move(wrapped), std::move(latest)),
                                     [](const auto& previous, const auto& next) {
                                         return std::get<0>(previous) == std::get<0>(next);
                                     });
    return map(std::move(combined), [](const std::tuple<Reference<T>, O>& pair) {
        return std::pair<T, O>(std::get<0>(pair).value(), std::get<1>(pair));
    });
}

// The set of seen keys lives in the subscription and only grows.
template <Publisher P, class Key>
    requires std::is_invocable_v<const Key&, const typename P::Output&>
auto uniqued(P publisher, Key key) {
    using T = typename P::Output;
    using K = std::decay_t<std::invoke_result_t<const Key&, const T&>>;
    return detail::makeStep<T>(std::move(publisher), [seen = std::unordered_set<K>(), key = std::move(key)](
                                                          const T& value) mutable -> std::optional<T> {
        if (!seen.insert(std::invoke(key, value)).second) return std::nullopt;
        return value;
    });
}

template <Publisher P, Publisher Next>
    requires std::is_same_v<typename P::Failure, typename Next::Failure>
auto then(P publisher, Next next) {
    using Nothing = Empty<typename Next::Output, typename Next::Failure>;
    return append(flatMap(std::move(publisher), [](const typename P::Output&) { return Nothing(); }), std::move(next));
}

template <Publisher P>
AnyPublisher<typename P::Output, typename P::Failure> throttleIf(P publisher, bool condition, Duration interval,
                                                                 ExecutorRef executor, bool latest) {
    if (!condition) return eraseToAnyPublisher(std::move(publisher));
    return eraseToAnyPublisher(throttle(std::move(publisher), interval, std::move(executor), latest));
}

template <Publisher P>
auto mapToVoid(P publisher) {
    return map(std::move(publisher), [](const typename P::Output&) { return Void{}; });
}

template <Publisher P, class Object, class Member>
    requires std::is_same_v<typename P::Failure, Never>
AnyCancellable assignWeakly(const P& publisher, Member member, const std::shared_ptr<Object>& object) {
    return sink(publisher, [member, weak = std::weak_ptr<Object>(object)](const typename P::Output& value) {
        auto live = weak.lock();
        if (!live) return;
        if constexpr (std::is_member_object_pointer_v<Member>) {
            (*live).*member = value;
        } else {
            std::invoke(member, *live, value);
        }
    });
}

template <Publisher P>
    requires std::is_same_v<typename P::Failure, Never>
AsyncStream<typename P::Output> asyncStream(
    const P& publisher, StreamBufferingPolicy policy = StreamBufferingPolicy::unbounded()) {
    using T = typename P::Output;
    auto made = AsyncStream<T>::makeStream(policy);
    EventHooks<T, Never> hooks;
    hooks.receiveCancel = [continuation = made.continuation] { continuation.finish(); };
    auto token = sink(
        handleEvents(publisher, std::move(hooks)),
        [continuation = made.continuation](const Completion<Never>&) { continuation.finish(); },
        [continuation = made.continuation](const T& value) { (void)continuation.yield(value); });
    made.continuation.setOnTermination([token](auto) mutable { token.cancel(); });
    return std::move(made.stream);
}

template <Publisher P>
AnyPublisher<std::optional<typename P::Output>, typename P::Failure> orJustNil(const std::optional<P>& publisher) {
    using O = std::optional<typename P::Output>;
    if (publisher) return eraseToAnyPublisher(map(*publisher, [](const typename P::Output& v) { return O(v); }));
    if constexpr (std::is_same_v<typename P::Failure, Never>) {
        return eraseToAnyPublisher(Just<O>(O()));
    } else {
        return eraseToAnyPublisher(setFailureType<typename P::Failure>(Just<O>(O())));
    }
}

inline AnyCancellable cancelOnDeinit(AnyCancellable token, const DeallocationObservable& object) {
    onDeinit(object, [token]() mutable { token.cancel(); });
    return token;
}

}  // namespace nvk
