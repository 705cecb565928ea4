#pragma once
// Handler: the type-erased action handler (a closure plus an optional
// identity), and the operations of ActionHandling.h.
//
// Two handlers are equal exactly when the left one has an identity and both
// identities are the same; a handler without identity equals nothing, not
// even itself. Never put handlers in hashed or ordered containers.
//
// Every closure and handler made here owns a copy of the receiver (for an
// object: a strong reference) and of the bound action or transform.

#include "nvk/ActionHandling.h"
#include "nvk/CasePath.h"

#include "nvk/Never.h"
#include "nvk/PassthroughSubject.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

template <class A>
class Handler {
public:
    using Action = A;

    explicit Handler(std::function<void(const A&)> handle, std::optional<ObjectIdentifier> identity = std::nullopt)
        : handle_(std::move(handle)), identity_(identity) {}

    std::optional<ObjectIdentifier> identity() const { return identity_; }
    void handle(const A& action) const {
        if (handle_) handle_(action);
    }
    void operator()(const A& action) const { handle(action); }

    // `Handler.init(subject:)`: sends every action to subject (anything with
    // send(const A&), such as a PassthroughSubject); no identity.
    template <class Subject>
        requires requires(const Subject& subject, const A& action) { subject.send(action); }
    static Handler sendingTo(Subject subject) {
        return Handler([subject = std::move(subject)](const A& action) { subject.send(action); });
    }

    // A new subject that never fails and a handler (no identity) that sends
    // every action to it, so the actions can be observed as a stream.
    static std::pair<PassthroughSubject<A, Never>, Handler> passthrough() {
        PassthroughSubject<A, Never> subject;
        return {subject, sendingTo(subject)};
    }

    // Does nothing; no identity.
    static Handler ignoringHandler() {
        return Handler([](const A&) {});
    }

    // Also across action types: a handler derived from another (bindHandler,
    // mapHandler) carries that one's identity.
    template <class B>
    friend bool operator==(const Handler& a, const Handler<B>& b) {
        return a.identity_.has_value() && a.identity_ == b.identity();
    }

private:
    std::function<void(const A&)> handle_;
    std::optional<ObjectIdentifier> identity_;
};

// Handles action at once.
template <ActionReceiver R>
void send(const R& receiver, const ReceiverAction<R>& action) {
    detail::ActionReceiver<R>::handle(receiver, action);
}

// Handles the empty action at once.
template <ActionReceiver R>
    requires std::same_as<ReceiverAction<R>, std::monostate>
void send(const R& receiver) {
    detail::ActionReceiver<R>::handle(receiver, std::monostate{});
}

// A closure that ignores its arguments (any number) and handles action.
template <ActionReceiver R>
auto bind(R receiver, ReceiverAction<R> action) {
    return [receiver = std::move(receiver), action = std::move(action)](auto&&...) {
        detail::ActionReceiver<R>::handle(receiver, action);
    };
}

// The same as a Handler of empty actions with the receiver's identity.
template <ActionReceiver R>
Handler<std::monostate> bindHandler(R receiver, ReceiverAction<R> action) {
    const auto identity = detail::ActionReceiver<R>::identity(receiver);
    return Handler<std::monostate>(
        [receiver = std::move(receiver), action = std::move(action)](const std::monostate&) {
            detail::ActionReceiver<R>::handle(receiver, action);
        },
        identity);
}

// A closure of as many arguments as transform takes: applies transform
// once per call and handles the resulting action.
template <ActionReceiver R, class Transform>
auto map(R receiver, Transform transform) {
    return [receiver = std::move(receiver), transform = std::move(transform)](auto&&... arguments) {
        detail::ActionReceiver<R>::handle(receiver, transform(std::forward<decltype(arguments)>(arguments)...));
    };
}

// The one-argument form as a Handler of Input with the receiver's identity.
template <class Input, ActionReceiver R, class Transform>
    requires std::convertible_to<std::invoke_result_t<Transform&, const Input&>, ReceiverAction<R>>
Handler<Input> mapHandler(R receiver, Transform transform) {
    const auto identity = detail::ActionReceiver<R>::identity(receiver);
    return Handler<Input>(
        [receiver = std::move(receiver), transform = std::move(transform)](const Input& input) {
            detail::ActionReceiver<R>::handle(receiver, transform(input));
        },
        identity);
}

// A Handler forwarding every action to the receiver; identified by the
// object for an object receiver, without identity for a value.
template <ActionReceiver R>
Handler<ReceiverAction<R>> asHandler(R receiver) {
    using Action = ReceiverAction<R>;
    const auto identity = detail::ActionReceiver<R>::objectIdentity(receiver);
    return Handler<Action>(
        [receiver = std::move(receiver)](const Action& action) { detail::ActionReceiver<R>::handle(receiver, action); },
        identity);
}

// A Handler (no identity) that runs perform first when the action is of the
// case, then forwards every action to the receiver.
template <ActionReceiver R, class Payload, class Perform>
Handler<ReceiverAction<R>> before(R receiver, CasePath<ReceiverAction<R>, Payload> casePath, Perform perform) {
    using Action = ReceiverAction<R>;
    return Handler<Action>([receiver = std::move(receiver), casePath, perform = std::move(perform)](
                               const Action& action) {
        if (casePath.extract(action)) perform();
        detail::ActionReceiver<R>::handle(receiver, action);
    });
}

// A Handler (no identity) that forwards every action to the receiver, then
// runs perform when the action is of the case.
template <ActionReceiver R, class Payload, class Perform>
Handler<ReceiverAction<R>> after(R receiver, CasePath<ReceiverAction<R>, Payload> casePath, Perform perform) {
    using Action = ReceiverAction<R>;
    return Handler<Action>([receiver = std::move(receiver), casePath, perform = std::move(perform)](
                               const Action& action) {
        detail::ActionReceiver<R>::handle(receiver, action);
        if (casePath.extract(action)) perform();
    });
}

}  // namespace nvk
